/*
 * Wraps a row of layout items onto as many lines as the width needs. One pass, arrange, serves
 * both questions Qt asks: heightForWidth runs it without moving anything and setGeometry runs it
 * to place the items, so the promised height and the real one agree. Items that report themselves
 * empty, such as hidden widgets, take neither room nor spacing. The layout owns its items until
 * takeAt hands one out.
 */
#include "FlowLayout.h"

#include <QWidget>

#include <algorithm>

namespace wavelot {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent), m_hSpacing(hSpacing), m_vSpacing(vSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    for (QLayoutItem* item : m_items)
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) {
    m_items.push_back(item);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < count() ? m_items[std::size_t(index)] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    // Null past the end is what stops the usual Qt loop that calls takeAt(0) until nothing is
    // left.
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem* item = m_items[std::size_t(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int FlowLayout::heightForWidth(int width) const {
    // A height of 0 will do, since arrange reads just the left, right and top of the rectangle.
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    // As narrow as the widest item: every other width wraps.
    QSize size;
    for (const QLayoutItem* item : m_items)
        if (!item->isEmpty())
            size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0, height = 0;
    for (const QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        width += (width > 0 ? m_hSpacing : 0) + hint.width();
        height = std::max(height, hint.height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    // First the lines (which items, how tall), then each item centred in its line's height,
    // so a caption stands level with the check boxes and lists beside it.
    struct Line {
        std::vector<QLayoutItem*> items;
        int height = 0;
    };
    std::vector<Line> lines(1);
    int x = area.x();
    for (QLayoutItem* item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        Line* line = &lines.back();
        // right() is the last column inside, so right() + 1 is the edge: at width 100 and spacing
        // 12, items of 50 and 38 share a line (exactly 100), while 50 and 39 do not. The first
        // item of a line is placed even when it is wider than the area.
        if (!line->items.empty() && x + m_hSpacing + hint.width() > area.right() + 1) {
            lines.emplace_back();
            // Growing the vector may move the lines, so the pointer is taken again.
            line = &lines.back();
            x = area.x();
        }
        x += (line->items.empty() ? 0 : m_hSpacing) + hint.width();
        line->items.push_back(item);
        line->height = std::max(line->height, hint.height());
    }
    int y = area.y();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            y += m_vSpacing;
        int left = area.x();
        for (QLayoutItem* item : lines[i].items) {
            const QSize hint = item->sizeHint();
            if (apply)
                item->setGeometry(
                    QRect(QPoint(left, y + (lines[i].height - hint.height()) / 2), hint));
            left += hint.width() + m_hSpacing;
        }
        y += lines[i].height;
    }
    // y already includes the top margin, so the bottom one is all that is added.
    return y - rect.y() + contentsMargins().bottom();
}

} // namespace wavelot

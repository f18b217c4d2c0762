#include "ButtonRow.h"

#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>

namespace wavelot {

namespace {
constexpr int Spacing = 6;
} // namespace

ButtonRow::ButtonRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ButtonRow::addButton(QPushButton* button) {
    button->setParent(this);
    m_buttons.push_back(button);
    updateGeometry();
}

int ButtonRow::oneRowWidth() const {
    int width = 0;
    for (const QPushButton* b : m_buttons)
        width += b->sizeHint().width();
    return width + Spacing * std::max(0, int(m_buttons.size()) - 1);
}

QSize ButtonRow::sizeHint() const {
    return QSize(oneRowWidth(), arrange(oneRowWidth(), false));
}

QSize ButtonRow::minimumSizeHint() const {
    // As narrow as the widest button; as high as one row, as the window lays it out at its
    // own minimum width. Narrower, the layout asks heightForWidth for the rows.
    int widest = 0;
    for (const QPushButton* b : m_buttons)
        widest = std::max(widest, b->sizeHint().width());
    return QSize(widest, arrange(oneRowWidth(), false));
}

int ButtonRow::heightForWidth(int width) const {
    return arrange(width, false);
}

void ButtonRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int needed = arrange(width(), true);
    // More rows than the layout gave room for: ask for the height they need.
    if (needed != height())
        updateGeometry();
}

int ButtonRow::arrange(int width, bool apply) const {
    int top = 0;
    std::size_t first = 0;
    while (first < m_buttons.size()) {
        // As many buttons as fit at their own width; at least one.
        std::size_t end = first;
        int used = 0;
        int rowHeight = 0;
        while (end < m_buttons.size()) {
            const QSize hint = m_buttons[end]->sizeHint();
            const int next = used + (end > first ? Spacing : 0) + hint.width();
            if (end > first && next > width)
                break;
            used = next;
            rowHeight = std::max(rowHeight, hint.height());
            ++end;
        }
        if (apply) {
            // The width to spare goes to the buttons of the row in equal shares.
            const int count = int(end - first);
            const int spare = std::max(0, width - used);
            int x = 0;
            for (std::size_t i = first; i < end; ++i) {
                const int k = int(i - first);
                const int share = spare * (k + 1) / count - spare * k / count;
                const int w = m_buttons[i]->sizeHint().width() + share;
                m_buttons[i]->setGeometry(x, top, w, rowHeight);
                x += w + Spacing;
            }
        }
        top += rowHeight + Spacing;
        first = end;
    }
    return std::max(0, top - Spacing);
}

} // namespace wavelot

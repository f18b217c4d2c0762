#pragma once

#include <QLayout>

#include <vector>

namespace wavelot {

/// Lays its items out left to right, each at its size hint, and starts a new line where the
/// next one would run past the right edge; reports the height that takes for a width, so a
/// window's bar grows by a line rather than cutting a control off.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int hSpacing = 12, int vSpacing = 4);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    /// Places the items in `rect` (moving them when `apply`); answers the height used.
    int arrange(const QRect& rect, bool apply) const;

    std::vector<QLayoutItem*> m_items;
    int m_hSpacing;
    int m_vSpacing;
};

} // namespace wavelot

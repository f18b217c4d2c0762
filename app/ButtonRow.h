#pragma once

#include <QWidget>

#include <vector>

class QPushButton;

namespace wavelot {

/// A row of push buttons, each at least as wide as its caption needs, sharing out any width to
/// spare. When the window is narrower than one row (a window system that does not keep the
/// window's minimum size, or a large font), the buttons wrap onto further rows instead of
/// being squeezed, so no caption is ever cut.
class ButtonRow : public QWidget {
    Q_OBJECT
public:
    explicit ButtonRow(QWidget* parent = nullptr);

    /// Appends `button` (taking it as a child) at the end of the row.
    void addButton(QPushButton* button);
    /// The width one row of all buttons needs.
    int oneRowWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// Lays the buttons out in `width` (moving them when `apply`); returns the height used.
    int arrange(int width, bool apply) const;

    std::vector<QPushButton*> m_buttons;
};

} // namespace wavelot

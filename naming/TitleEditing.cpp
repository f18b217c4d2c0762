/*
 * Makes titles editable in place and gives F2 and Space a meaning for whole rows. A delegate on
 * the title column trims what was typed before it reaches the model, and an event filter on the
 * view catches the two keys. Both helpers belong to the view, while the table is held by reference
 * and must stay alive as long as the filter can run.
 */
#include "TitleEditing.h"

#include "TrackNames.h"
#include "TrackTable.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <vector>

namespace wavelot {

namespace {

/// The title's editor writes the title trimmed as a pasted one.
class TitleDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            model->setData(index, TrimToPrintable(line->text()), Qt::EditRole);
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

/// F2 and Space for the whole row, whichever of its cells is the current one.
class TableKeys : public QObject {
public:
    TableKeys(QTreeView& view, TrackTable& table) : QObject(&view), m_view(view), m_table(table) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        auto* key = static_cast<QKeyEvent*>(event);
        // With Ctrl, Shift or Alt held the key goes on to the view, which is how Ctrl+A still
        // selects all rows.
        if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier)
            return false;
        if (key->key() == Qt::Key_F2) {
            const QModelIndex current = m_view.currentIndex();
            if (!current.isValid())
                return false;
            // The editor opens on the title column whatever cell is current. Answering true keeps
            // the view from handling F2 itself as an edit key.
            const QModelIndex title = m_table.index(current.row(), TrackRow::Title);
            m_view.setCurrentIndex(title);
            m_view.edit(title);
            return true;
        }
        if (key->key() == Qt::Key_Space) {
            std::vector<int> rows;
            // The view counts rows from 0 and the table from 1, so view row 0 is passed on as 1.
            for (const QModelIndex& index : m_view.selectionModel()->selectedRows())
                rows.push_back(index.row() + 1);
            // With nothing selected, Space acts on the current row.
            if (rows.empty() && m_view.currentIndex().isValid())
                rows.push_back(m_view.currentIndex().row() + 1);
            std::sort(rows.begin(), rows.end());
            m_table.toggleChecked(rows);
            return true;
        }
        return false;
    }

private:
    QTreeView& m_view;
    TrackTable& m_table;
};

} // namespace

void enableTitleEditing(QTreeView& view, TrackTable& table) {
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    // The view does not take ownership of a column delegate, so the delegate is made its child to
    // be deleted with it.
    view.setItemDelegateForColumn(TrackRow::Title, new TitleDelegate(&view));
    view.installEventFilter(new TableKeys(view, table));
}

} // namespace wavelot

/*
 * Holds the track rows as display text and serves them to Qt views through the model interface.
 * Callers number rows from 1 while model indexes count from 0, so the conversion is made wherever
 * the two meet. Edits made in a view go through setData to the same setters that program code
 * calls. A setter ignores a row that does not exist; otherwise it changes the row first and then
 * emits dataChanged, so views reread current values.
 */
#include "TrackTable.h"

#include "TimeText.h"

namespace wavelot {

int32_t TrackRow::number(Column column) const {
    bool ok = false;
    const double v = text[std::size_t(column)].trimmed().toDouble(&ok);
    if (!ok || v > INT32_MAX || v < INT32_MIN)
        return 0;
    // The cast cuts toward zero: "12.9" reads as 12 and "-12.9" as -12.
    return int32_t(v);
}

const QStringList& TrackTable::headings() {
    // The order must match TrackRow::Column, because headerData uses the column number as the
    // index here.
    static const QStringList h{QStringLiteral("Track Title"), QStringLiteral("Duration: Time"),
                               QStringLiteral("Start: Time"), QStringLiteral("End: Time"),
                               QStringLiteral("Start: Ms"),   QStringLiteral("End: Ms"),
                               QStringLiteral("Duration: Ms")};
    return h;
}

void TrackTable::clear() {
    // A reset makes views drop their selection, so an already empty table does not send one.
    if (m_rows.empty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void TrackTable::addRow(const QString& title, int32_t startMs, int32_t endMs) {
    TrackRow r;
    r.text[TrackRow::Title] = title;
    // Subtracted in 64 bits because the difference of two int32_t values can overflow; an end
    // before its start gives a negative duration.
    const int32_t duration = int32_t(int64_t(endMs) - int64_t(startMs));
    r.text[TrackRow::StartTime] = ConvertMillisecondsToTime(startMs);
    r.text[TrackRow::EndTime] = ConvertMillisecondsToTime(endMs);
    r.text[TrackRow::DurationTime] = ConvertMillisecondsToTime(duration);
    r.text[TrackRow::StartMs] = QString::number(startMs);
    r.text[TrackRow::EndMs] = QString::number(endMs);
    r.text[TrackRow::DurationMs] = QString::number(duration);
    // The old count is the 0-based index of the appended row. Qt requires beginInsertRows before
    // the vector grows and endInsertRows after it.
    const int at = count();
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(r));
    endInsertRows();
}

void TrackTable::setTimeColumns(int number, TrackRow::Column timeColumn, TrackRow::Column msColumn,
                                int32_t ms) {
    if (!hasRow(number))
        return;
    TrackRow& r = m_rows[std::size_t(number - 1)];
    r.text[timeColumn] = ConvertMillisecondsToTime(ms);
    r.text[msColumn] = QString::number(ms);
    // One signal covers columns 1 to 6 because the two changed cells lie apart, such as StartTime
    // in 2 and StartMs in 4.
    emit dataChanged(index(number - 1, 1), index(number - 1, TrackRow::ColumnCount - 1));
}

// Leaves the duration columns as they were; callers bring them up to date with setDuration.
void TrackTable::setStart(int number, int32_t ms) {
    setTimeColumns(number, TrackRow::StartTime, TrackRow::StartMs, ms);
}
void TrackTable::setEnd(int number, int32_t ms) {
    setTimeColumns(number, TrackRow::EndTime, TrackRow::EndMs, ms);
}
void TrackTable::setDuration(int number, int32_t ms) {
    setTimeColumns(number, TrackRow::DurationTime, TrackRow::DurationMs, ms);
}

void TrackTable::setTitle(int number, const QString& title) {
    if (!hasRow(number))
        return;
    m_rows[std::size_t(number - 1)].text[TrackRow::Title] = title;
    emit dataChanged(index(number - 1, 0), index(number - 1, 0));
}

void TrackTable::setChecked(int number, bool checked) {
    if (!hasRow(number))
        return;
    m_rows[std::size_t(number - 1)].checked = checked;
    // Naming the role tells views that only the tick changed, not the title in the same cell.
    emit dataChanged(index(number - 1, 0), index(number - 1, 0), {Qt::CheckStateRole});
}

void TrackTable::toggleChecked(const std::vector<int>& numbers) {
    // The target state is settled before any row changes, so all the rows end up alike: on, off,
    // on becomes on, on, on, and a second call clears them.
    bool allChecked = true;
    for (int n : numbers)
        if (hasRow(n) && !row(n).checked)
            allChecked = false;
    for (int n : numbers)
        setChecked(n, !allChecked);
}

int TrackTable::rowCount(const QModelIndex& parent) const {
    // The table is flat, so a valid parent, which is a cell, has no child rows.
    return parent.isValid() ? 0 : count();
}

int TrackTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : TrackRow::ColumnCount;
}

QVariant TrackTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !hasRow(index.row() + 1))
        return {};
    const TrackRow& r = m_rows[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return r.text[std::size_t(index.column())];
    if (role == Qt::CheckStateRole && index.column() == 0)
        return r.checked ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::TextAlignmentRole && index.column() > 0)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

bool TrackTable::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only the title column can be written; false tells the view that the edit was refused.
    if (!index.isValid() || index.column() != 0 || !hasRow(index.row() + 1))
        return false;
    if (role == Qt::CheckStateRole) {
        setChecked(index.row() + 1, value.toInt() == Qt::Checked);
        return true;
    }
    // The title edited in the table; the view trims it as pasted titles are trimmed.
    if (role == Qt::EditRole) {
        setTitle(index.row() + 1, value.toString());
        return true;
    }
    return false;
}

QVariant TrackTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < TrackRow::ColumnCount ? headings().at(section)
                                                               : QVariant();
    // Vertical headers show the same 1-based numbers that the setters take.
    return section + 1;
}

Qt::ItemFlags TrackTable::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Matches setData, which accepts ticks and text in column 0 only.
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
    return f;
}

} // namespace wavelot

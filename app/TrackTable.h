#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

namespace wavelot {

/// One row of the track table, held exactly as the table shows it: the Ms columns are decimal
/// text and are what the rest of the program reads back.
struct TrackRow {
    enum Column { Title = 0, DurationTime, StartTime, EndTime, StartMs, EndMs, DurationMs };
    static constexpr int ColumnCount = 7;

    bool checked = true;
    std::array<QString, ColumnCount> text;

    /// Column text read as a number (0 when it is none), as the readers of the table do.
    int32_t number(Column column) const;
};

/// The track table: rows numbered from 1 in the order they were added, shown by the main
/// window's list view with a check box per row.
class TrackTable : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    static const QStringList& headings();

    int count() const { return int(m_rows.size()); }
    /// Row `number` (1-based); requires 1 <= number <= count().
    const TrackRow& row(int number) const { return m_rows.at(std::size_t(number - 1)); }
    bool hasRow(int number) const { return number >= 1 && number <= count(); }

    void clear();
    /// Appends a checked row with its six time columns made from start and end.
    void addRow(const QString& title, int32_t startMs, int32_t endMs);
    void setStart(int number, int32_t ms);
    void setEnd(int number, int32_t ms);
    void setDuration(int number, int32_t ms);
    void setTitle(int number, const QString& title);
    void setChecked(int number, bool checked);
    /// Space on the selected rows: unticks them all when all are ticked, else ticks them all.
    void toggleChecked(const std::vector<int>& numbers);

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void setTimeColumns(int number, TrackRow::Column timeColumn, TrackRow::Column msColumn,
                        int32_t ms);
    std::vector<TrackRow> m_rows;
};

} // namespace wavelot

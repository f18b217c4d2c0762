#pragma once

#include "DiscList.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QTreeWidget;

namespace wavelot::writer {

/// The writer's window: the handed-over files with their playing times and sizes, their total
/// against the disc's capacity, and a button for each burning program found, which opens the
/// files in it.
class WriterWindow : public QWidget {
    Q_OBJECT
public:
    WriterWindow(const DiscKind& kind, const QString& listFile, QWidget* parent = nullptr);

    /// Reads the list file again and shows it.
    void reload();
    const QList<DiscFile>& files() const { return m_files; }
    QString totalText() const;

    QTreeWidget* fileList;
    QLabel* totalLabel;
    QProgressBar* usage;

private:
    void openIn(const Burner& burner);

    DiscKind m_kind;
    QString m_listFile;
    QList<DiscFile> m_files;
};

} // namespace wavelot::writer

/*
 * Fills a list with one folder's files as they are at the moment of each Refresh().
 */
#include "FileListBox.h"

#include <QDir>

namespace wavelot {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
    setPath(QDir::currentPath());
}

void FileListBox::setPath(const QString& folder) {
    m_path = folder;
    while (m_path.size() > 1 && m_path.endsWith(QLatin1Char('/')))
        m_path.chop(1);
    Refresh();
}

void FileListBox::Refresh() {
    // Cleared first, so an empty path leaves an empty list.
    clear();
    if (m_path.isEmpty())
        return;
    addItems(QDir(m_path).entryList(QDir::Files, QDir::Name));
}

} // namespace wavelot

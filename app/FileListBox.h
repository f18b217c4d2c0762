#pragma once

#include <QListWidget>
#include <QString>

namespace wavelot {

/// A list of the ordinary files of one folder, by name (hidden files are not listed), as the
/// main window's hidden File1 holds them for the CD writer hand-off.
class FileListBox : public QListWidget {
    Q_OBJECT
public:
    /// Starts on the program's current folder.
    explicit FileListBox(QWidget* parent = nullptr);

    /// The folder listed, without a trailing "/" (except the root "/").
    QString Path() const { return m_path; }
    /// Points the list at a folder (a trailing "/" is dropped) and lists it.
    void setPath(const QString& folder);
    /// Lists the folder again.
    void Refresh();

private:
    QString m_path;
};

} // namespace wavelot

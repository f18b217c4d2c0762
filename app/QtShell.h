#pragma once

#include "Shell.h"

namespace wavelot {

/// The shell of the running program: Qt message boxes and dialogs, the system clipboard,
/// detached processes and the desktop's browser.
class QtShell : public Shell {
public:
    void showMessage(const QString& text, const QString& title) override;
    void showWarning(const QString& text, const QString& title) override;
    bool askYesNo(const QString& text, const QString& title) override;
    int askChoice(const QString& text, const QString& title, const QStringList& answers) override;
    QString clipboardText() override;
    void setClipboardText(const QString& text) override;
    bool startProgram(const QString& path, const QStringList& arguments) override;
    bool openWebPage(const QString& url) override;

protected:
    QString openFileDialog(const QString& title, const QString& initialPath,
                           const QString& filter) override;
    QString folderDialog(const QString& title, const QString& initialFolder) override;
    QString saveFileDialog(const QString& title, const QString& initialPath, const QString& filter,
                           const QString& defaultSuffix) override;
};

/// A "description|patterns|..." filter as Qt's "description (p1 p2);;..." filter list.
QString toQtFileFilter(const QString& filter);

} // namespace wavelot

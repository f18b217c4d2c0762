#pragma once

#include "RememberedPlaces.h"

#include <QString>
#include <QStringList>

namespace wavelot {

/// Every effect of the program outside its own windows: message boxes, questions, file and
/// folder choosers, the clipboard, starting programs and opening web pages. The program
/// installs the Qt implementation; tests install a scripted one.
class Shell {
public:
    virtual ~Shell() = default;

    /// A message box with an OK button.
    virtual void showMessage(const QString& text, const QString& title) = 0;
    /// A message box with a warning icon and an OK button.
    virtual void showWarning(const QString& text, const QString& title) {
        showMessage(text, title);
    }
    /// A Yes/No question with a question icon; true for Yes.
    virtual bool askYesNo(const QString& text, const QString& title) = 0;
    /// A question with a button per answer (the last one also answers Escape); the position
    /// of the answer chosen, or -1 when the box was closed without one.
    virtual int askChoice(const QString& text, const QString& title,
                          const QStringList& answers) = 0;
    /// A file-open dialog. `filter` is in the program's form: alternating descriptions and
    /// pattern lists separated by "|". Empty when cancelled. It opens at `initialPath` when
    /// given, else in the folder last used for `kind`, and keeps the chosen file's folder for
    /// the next one. A sound file chosen ahead (setPendingSoundFile) answers the next sound-file
    /// chooser without showing it.
    QString chooseOpenFile(const QString& title, const QString& initialPath, const QString& filter,
                           ChooserKind kind = ChooserKind::SoundFile);
    /// A folder chooser, opening in the folder last chosen with it; empty when cancelled.
    QString chooseFolder(const QString& title);
    /// A file-save dialog proposing `initialPath`; `defaultSuffix` ("cue") is added to a name
    /// typed without one. Choosing a file that is there is confirmed in the dialog itself, so
    /// an answer may name a file to replace. Empty when cancelled (and in a shell without
    /// windows).
    QString chooseSaveFile(const QString& title, const QString& initialPath, const QString& filter,
                           const QString& defaultSuffix) {
        return saveFileDialog(title, initialPath, filter, defaultSuffix);
    }
    /// A sound file the user has already chosen outside a chooser (dropped on the window, given
    /// on the command line): the next sound-file chooser answers it at once. Empty: none.
    void setPendingSoundFile(const QString& path) { m_pendingSoundFile = path; }
    virtual QString clipboardText() = 0;
    virtual void setClipboardText(const QString& text) = 0;
    /// Starts a program with `arguments` (each handed over as it is, no shell reads them)
    /// and does not wait; false when it could not start.
    virtual bool startProgram(const QString& path, const QStringList& arguments) = 0;
    /// Opens a web page in the default browser.
    virtual bool openWebPage(const QString& url) = 0;

protected:
    /// The file-open dialog itself, opening in `initialPath` (a folder or a file; empty: the
    /// dialog's own choice).
    virtual QString openFileDialog(const QString& title, const QString& initialPath,
                                   const QString& filter) = 0;
    /// The folder chooser itself, opening in `initialFolder` (empty: its own choice).
    virtual QString folderDialog(const QString& title, const QString& initialFolder) = 0;
    /// The file-save dialog itself.
    virtual QString saveFileDialog(const QString& /*title*/, const QString& /*initialPath*/,
                                   const QString& /*filter*/, const QString& /*defaultSuffix*/) {
        return {};
    }

private:
    QString m_pendingSoundFile;
};

/// The installed shell. The program installs one at start; using it before is an error.
Shell& shell();
/// Installs `s` (not owned) and returns the previous one.
Shell* setShell(Shell* s);

} // namespace wavelot

#pragma once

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
    /// pattern lists separated by "|". Empty when cancelled.
    virtual QString chooseOpenFile(const QString& title, const QString& initialPath,
                                   const QString& filter) = 0;
    /// A folder chooser; empty when cancelled.
    virtual QString chooseFolder(const QString& title) = 0;
    virtual QString clipboardText() = 0;
    virtual void setClipboardText(const QString& text) = 0;
    /// Starts a program with `arguments` (each handed over as it is, no shell reads them)
    /// and does not wait; false when it could not start.
    virtual bool startProgram(const QString& path, const QStringList& arguments) = 0;
    /// Opens a web page in the default browser.
    virtual bool openWebPage(const QString& url) = 0;
};

/// The installed shell. The program installs one at start; using it before is an error.
Shell& shell();
/// Installs `s` (not owned) and returns the previous one.
Shell* setShell(Shell* s);

} // namespace wavelot

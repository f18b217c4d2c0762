#pragma once

#include "Shell.h"

#include <QEventLoop>
#include <QQueue>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace wavelot::testing {

/// A shell for tests: records every message and question and answers from queues. Like the
/// real modal dialogs, each message box, question and chooser runs an event loop while it is
/// "up" (for `modalMs`), so that events arriving meanwhile are handled inside it, as they are
/// for a user; the answer is recorded when the dialog opens. An unanswered question counts as
/// No, an unanswered file chooser as Cancel.
class ScriptedShell : public Shell {
public:
    struct Shown {
        QString text;
        QString title;
    };

    QList<Shown> messages;
    QList<Shown> warnings; ///< message boxes with the warning icon (not in `messages`)
    QList<Shown> questions;
    QList<Shown> choices; ///< questions with their own answers
    /// Answers to choice questions, as positions; -1 (or none left) closes the box.
    QQueue<int> choiceAnswers;
    QStringList chooserTitles;
    /// The folder (or path) each file or folder chooser opened in, in the order shown.
    QStringList chooserFolders;
    QStringList chooserFilters;
    QStringList startedPrograms;
    QList<QStringList> startedArguments; ///< the arguments of each started program
    QStringList openedPages;
    QQueue<bool> yesNoAnswers;
    QQueue<QString> fileAnswers;
    QQueue<QString> saveAnswers; ///< answers of the file-save dialog, in order
    /// What each file-save dialog was opened with.
    QStringList saveTitles, saveInitialPaths, saveFilters;
    QQueue<QString> folderAnswers;
    QString clipboard;
    /// How long each dialog stays up, its event loop running.
    int modalMs = 30;
    /// Called inside each dialog's event loop once it is up (before it closes), with the
    /// dialog's title: a test's way of acting "while the dialog is shown".
    std::function<void(const QString& title)> whileShown;

    void showMessage(const QString& text, const QString& title) override {
        messages.append({text, title});
        runModal(title);
    }
    void showWarning(const QString& text, const QString& title) override {
        warnings.append({text, title});
        runModal(title);
    }
    int askChoice(const QString& text, const QString& title, const QStringList&) override {
        choices.append({text, title});
        const int answer = choiceAnswers.isEmpty() ? -1 : choiceAnswers.dequeue();
        runModal(title);
        return answer;
    }
    bool askYesNo(const QString& text, const QString& title) override {
        questions.append({text, title});
        const bool yes = yesNoAnswers.isEmpty() ? false : yesNoAnswers.dequeue();
        runModal(title);
        return yes;
    }
    QString clipboardText() override { return clipboard; }
    void setClipboardText(const QString& text) override { clipboard = text; }
    bool startProgram(const QString& path, const QStringList& arguments) override {
        startedPrograms << path;
        startedArguments << arguments;
        return true;
    }
    bool openWebPage(const QString& url) override {
        openedPages << url;
        return true;
    }

protected:
    QString openFileDialog(const QString& title, const QString& initialPath,
                           const QString& filter) override {
        chooserTitles << title;
        chooserFolders << initialPath;
        chooserFilters << filter;
        const QString answer = fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
        runModal(title);
        return answer;
    }
    QString saveFileDialog(const QString& title, const QString& initialPath, const QString& filter,
                           const QString& /*defaultSuffix*/) override {
        saveTitles << title;
        saveInitialPaths << initialPath;
        saveFilters << filter;
        const QString answer = saveAnswers.isEmpty() ? QString() : saveAnswers.dequeue();
        runModal(title);
        return answer;
    }
    QString folderDialog(const QString& title, const QString& initialFolder) override {
        chooserTitles << title;
        chooserFolders << initialFolder;
        const QString answer = folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
        runModal(title);
        return answer;
    }

private:
    void runModal(const QString& title) {
        QEventLoop loop;
        if (whileShown)
            QTimer::singleShot(0, &loop, [this, title] { whileShown(title); });
        QTimer::singleShot(modalMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

/// Installs a scripted shell for the lifetime of the object.
class ScopedScriptedShell {
public:
    ScopedScriptedShell() : m_previous(setShell(&shell)) {}
    ~ScopedScriptedShell() { setShell(m_previous); }
    ScriptedShell shell;

private:
    Shell* m_previous;
};

} // namespace wavelot::testing

#pragma once

#include "Shell.h"

#include <QQueue>
#include <QStringList>

namespace wavelot::testing {

/// A shell for tests: records every message and question, answers from queues, never blocks.
/// An unanswered question counts as No, an unanswered file chooser as Cancel.
class ScriptedShell : public Shell {
public:
    struct Shown {
        QString text;
        QString title;
    };

    QList<Shown> messages;
    QList<Shown> questions;
    QStringList chooserTitles;
    QStringList chooserFilters;
    QStringList startedPrograms;
    QStringList openedPages;
    QQueue<bool> yesNoAnswers;
    QQueue<QString> fileAnswers;
    QQueue<QString> folderAnswers;
    QString clipboard;

    void showMessage(const QString& text, const QString& title) override {
        messages.append({text, title});
    }
    bool askYesNo(const QString& text, const QString& title) override {
        questions.append({text, title});
        return yesNoAnswers.isEmpty() ? false : yesNoAnswers.dequeue();
    }
    QString chooseOpenFile(const QString& title, const QString&, const QString& filter) override {
        chooserTitles << title;
        chooserFilters << filter;
        return fileAnswers.isEmpty() ? QString() : fileAnswers.dequeue();
    }
    QString chooseFolder(const QString& title) override {
        chooserTitles << title;
        return folderAnswers.isEmpty() ? QString() : folderAnswers.dequeue();
    }
    QString clipboardText() override { return clipboard; }
    void setClipboardText(const QString& text) override { clipboard = text; }
    bool startProgram(const QString& path) override {
        startedPrograms << path;
        return true;
    }
    bool openWebPage(const QString& url) override {
        openedPages << url;
        return true;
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

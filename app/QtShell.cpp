/*
 * Carries out the shell's requests with Qt's own boxes, choosers, clipboard and process start. The
 * boxes and choosers take the window active at the moment of the call as their parent and return
 * only once the user has answered. File filters pass through toQtFileFilter() on their way to a
 * dialog.
 */
#include "QtShell.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QUrl>

namespace wavelot {

QString toQtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const int paren = description.indexOf(QLatin1Char('('));
        // A description that begins with "(" is kept whole, as cutting it there would leave
        // nothing.
        if (paren > 0)
            description = description.left(paren).trimmed();
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString& p : patterns)
            p = p.trimmed();
        out << QStringLiteral("%1 (%2)").arg(description, patterns.join(QLatin1Char(' ')));
    }
    return out.join(QStringLiteral(";;"));
}

void QtShell::showMessage(const QString& text, const QString& title) {
    QMessageBox::information(QApplication::activeWindow(), title, text);
}

void QtShell::showWarning(const QString& text, const QString& title) {
    QMessageBox::warning(QApplication::activeWindow(), title, text);
}

// The buttons are listed in the order of the answers, so the clicked button's index is the
// answer's position. With three answers, Escape and Enter on the untouched box both give 2. With
// no answers Qt shows an OK button of its own, which is not in the list, so the result is -1.
int QtShell::askChoice(const QString& text, const QString& title, const QStringList& answers) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < answers.size(); ++i) {
        const bool last = i == answers.size() - 1;
        buttons << box.addButton(answers[i],
                                 last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
    }
    if (!buttons.isEmpty()) {
        box.setEscapeButton(buttons.back());
        box.setDefaultButton(qobject_cast<QPushButton*>(buttons.back()));
    }
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

// Closing the box with Escape counts as No.
bool QtShell::askYesNo(const QString& text, const QString& title) {
    return QMessageBox::question(QApplication::activeWindow(), title, text,
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString QtShell::openFileDialog(const QString& title, const QString& initialPath,
                                const QString& filter) {
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, initialPath,
                                        toQtFileFilter(filter));
}

QString QtShell::folderDialog(const QString& title, const QString& initialFolder) {
    return QFileDialog::getExistingDirectory(QApplication::activeWindow(), title, initialFolder);
}

// Uses a dialog object because the static getSaveFileName() takes no default suffix.
QString QtShell::saveFileDialog(const QString& title, const QString& initialPath,
                                const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(QApplication::activeWindow(), title, QString(), toQtFileFilter(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // Replacing a file is confirmed in the dialog itself.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    dialog.selectFile(initialPath);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

QString QtShell::clipboardText() {
    return QGuiApplication::clipboard()->text();
}

void QtShell::setClipboardText(const QString& text) {
    QGuiApplication::clipboard()->setText(text);
}

// True says only that the program started, nothing about how it ends.
bool QtShell::startProgram(const QString& path, const QStringList& arguments) {
    // The path is started as a program of its own, without a shell, so no part of it or of
    // its arguments is read as a command.
    return QProcess::startDetached(path, arguments);
}

bool QtShell::openWebPage(const QString& url) {
    return QDesktopServices::openUrl(QUrl(url));
}

} // namespace wavelot

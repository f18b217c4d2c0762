/*
 * Fills a combo box with line numbers, takes the chosen or typed one and has the engine's waveform
 * view remove that line. The numbers are rebuilt on each activation from the track listing's
 * split-position list or, when that is empty, from the shared line count. OK then lets the main
 * editor window commit the lines and come up again. OK, Cancel and a window close end in the same
 * unload call.
 */
#include "frmRemoveLine.h"

#include "ActiveSoundEditor.h"
#include "EditorRules.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"
#include "frmTrackListing.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace wavelot {

frmRemoveLine::frmRemoveLine() {
    setObjectName(QStringLiteral("frmRemoveLine"));
    setWindowTitle(QStringLiteral("Remove selected line..."));
    // Fixed border without close, minimize or maximize box, not in the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto* layout = new QGridLayout(this);
    Label1 = new QLabel(QStringLiteral("Line number/ order to remove:"), this);
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Combo1 = new QComboBox(this);
    // Editable, so a number can also be typed; OK therefore reads the text, not the selected
    // index.
    Combo1->setEditable(true);
    Combo1->setMinimumWidth(90);
    Label3 = new QLabel(QStringLiteral("If ready to remove a line/ split point - select from the "
                                       "above list box. The lines are listed in the order they "
                                       "are placed within the wave form."),
                        this);
    Label3->setWordWrap(true);
    Command1 = new QPushButton(QStringLiteral("Cancel"), this);
    CommandOK = new QPushButton(QStringLiteral("OK"), this);
    connect(Command1, &QPushButton::clicked, this, &frmRemoveLine::Command1_Click);
    connect(CommandOK, &QPushButton::clicked, this, &frmRemoveLine::CommandOK_Click);
    layout->addWidget(Label1, 0, 0);
    layout->addWidget(Combo1, 0, 1);
    layout->addWidget(Label3, 1, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    buttons->addWidget(CommandOK);
    layout->addLayout(buttons, 2, 0, 1, 2);
    setFixedSize(380, 150);
}

void frmRemoveLine::showCentred() {
    centreOnScreen(*this);
    show();
    raise();
    activateWindow();
    // Without a window manager the window may never become active: fill the list now too.
    Form_Activate();
}

void frmRemoveLine::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Losing activation raises the same event, so the second test lets only the gain refill the
    // list.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmRemoveLine::Form_Activate() {
    // Kept because clear() also empties the edit field; it is put back only if no numbers can be
    // offered.
    const QString typed = Combo1->currentText();
    Combo1->clear();
    const int m = forms().frmTrackListing().Combo1->count(); // the split-position list
    // With an empty split-position list and a SplitLineCount of 4, the entries are 1 to 3. A count
    // of 0 or 1 gives none, as the loop starts at 1.
    const int last = m > 0 ? m : sharedState().SplitLineCount - 1;
    for (int i = 1; i <= last; ++i)
        Combo1->addItem(QString::number(i));
    if (Combo1->count() > 0)
        Combo1->setCurrentIndex(0);
    else
        Combo1->setEditText(typed);
}

void frmRemoveLine::Command1_Click() {
    forms().unload(this);
}

void frmRemoveLine::CommandOK_Click() {
    frmMain& editor = forms().frmMain();
    SharedState& s = sharedState();
    // Line numbers count from 1: a number below that, or one outside the 16-bit range of line
    // numbers, names no line and removes nothing (-1 would otherwise remove every line).
    const std::optional<int16_t> n = lineNumberFromText(Combo1->currentText());
    // Must run before RemoveLine, while the lines are still unchanged. It runs even if the text
    // yields no number, as do the commit and the unload below.
    editor.rememberLinesBeforeChange();
    if (n && *n >= 0)
        editor.ActiveSoundEditor1().waveformView().RemoveLine(*n);
    s.PlayTrackListReady = FlagClear;
    editor.commitLines();
    editor.openEditor();
    s.PlayTrackListReady = FlagClear;
    forms().unload(this);
}

void frmRemoveLine::closeEvent(QCloseEvent* event) {
    event->accept();
    forms().unload(this);
}

} // namespace wavelot

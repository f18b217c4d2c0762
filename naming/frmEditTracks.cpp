/*
 * Runs the box in which track names are edited, one a line, and writes them into the track table.
 * The shared flag TrackNamesPasted steers it: while it is set, each activation refills the box
 * from the clipboard and OK applies the names; while it is clear, the box keeps its text and OK
 * just hides the window. The commands that open the editor set or clear the flag right after
 * showEditor.
 */
#include "frmEditTracks.h"

#include "Shell.h"
#include "TrackNames.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmTrackListing.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace wavelot {

frmEditTracks::frmEditTracks() {
    setObjectName(QStringLiteral("frmEditTracks"));
    setWindowTitle(QStringLiteral("Edit Track Names"));
    // A fixed border and no close box: the editor is left through its buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    Rich2 = new QPlainTextEdit(this);
    Rich2->setObjectName(QStringLiteral("Rich2"));
    Rich2->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Rich2, 1);
    auto* buttons = new QHBoxLayout;
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    Command3 = new QPushButton(QStringLiteral("Clear it!"), this);
    Command1 = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(Command2);
    buttons->addWidget(Command3);
    buttons->addStretch(1);
    buttons->addWidget(Command1);
    layout->addLayout(buttons);
    connect(Command1, &QPushButton::clicked, this, &frmEditTracks::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmEditTracks::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &frmEditTracks::Command3_Click);
    setFixedSize(420, 360);
}

void frmEditTracks::showEditor() {
    QWidget& owner = forms().frmTrackListing();
    QRect r = frameGeometry();
    r.moveCenter(owner.frameGeometry().center());
    move(r.topLeft());
    show();
    raise();
    activateWindow();
}

QString frmEditTracks::boxText() const {
    // The document's own text, paragraphs joined by LF; unlike toPlainText() it keeps
    // no-break spaces as they are.
    QString text = Rich2->document()->toRawText();
    // The raw text separates paragraphs with U+2029, but names are split at LF; without this step
    // all lines would count as one name.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

void frmEditTracks::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event comes on losing activation as well as on gaining it; isActiveWindow picks out the
    // gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmEditTracks::Form_Activate() {
    if (sharedState().TrackNamesPasted == FlagClear)
        return;
    // Replaces the whole box, so names copied elsewhere are picked up on coming back to the
    // editor.
    Rich2->setPlainText(textForNameBox(shell().clipboardText()));
}

void frmEditTracks::Command1_Click() {
    SharedState& s = sharedState();
    if (s.TrackNamesPasted == FlagClear) {
        hide();
        return;
    }
    TrackTable& table = forms().frmTrackListing().trackTable();
    if (table.count() == 0) {
        shell().showMessage(QStringLiteral("There are not tracks listed - no action can be taken!"),
                            QStringLiteral("Wavelot"));
        hide();
        return;
    }
    const QString text = boxText();
    // An empty text still splits into one empty name, which would blank the title of a row, so it
    // is not applied.
    if (!text.isEmpty())
        applyTrackNames(text, table);
    // The paste is used up: later activations leave the box alone until a paste command sets the
    // flag again.
    s.TrackNamesPasted = FlagClear;
    hide();
}

void frmEditTracks::Command2_Click() {
    hide();
}

void frmEditTracks::Command3_Click() {
    Rich2->clear();
}

} // namespace wavelot

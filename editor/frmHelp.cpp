#include "frmHelp.h"

#include "Shell.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace wavelot {

const QString frmHelp::HelpPage = QStringLiteral("https://wavelot.invalid/help/");

QStringList frmHelp::guideParagraphs() {
    return {
        QStringLiteral("This is the \"wave form\" display of your loaded/ selected file to split."),
        QStringLiteral("You'll notice - that there are red colored lines placed at the points the "
                       "software has determined that the main track needs to be split. These "
                       "'points' are also displayed on the main track list screen in 'Time' / "
                       "'Ms' text format."),
        QStringLiteral("You have the option to move these 'split points' by clicking on any red "
                       "line and moving to the point you would like to split the file; thus, "
                       "overriding the suggested 'split points' determined by the software. You "
                       "also have the options to add or remove any line/ split point. These "
                       "revised points will automatically be displayed within the main track "
                       "list screen."),
        QStringLiteral("When happy with where the 'split point' (or red lines) are placed - merely "
                       "click the 'Hide Me\" button which will reset the text display of the "
                       "points  (within the main track screen) as well as hide the wave form "
                       "editor."),
        QStringLiteral("You'll now be ready to split the main track, via the 'WAV Save' or 'MP3 "
                       "Save' button on the main track listing screen."),
        QStringLiteral("TIPS:"),
        QStringLiteral("* you can click the 'ZOOM IN' button to zoom in on the complete file or "
                       "any portion selected. Do as many times (to increase the zoom) as you "
                       "want."),
        QStringLiteral("* if you're happy with what the software has done automaticaly (placing "
                       "the split points) then just click the 'Hide Me' button - nothing will be "
                       "changed;-)"),
    };
}

frmHelp::frmHelp() {
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("Quick Guide/ Help"));
    // Fixed border, a close box but no minimize or maximize box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    setPalette(white);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    Label1 =
        new QLabel(QStringLiteral("What the heck is this cool look'n screen all about?"), this);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setStyleSheet(QStringLiteral("color: red;"));
    // One label holds the whole guide as plain text wrapped to the window's width; a blank
    // line sets each paragraph apart.
    Label3 = new QLabel(guideParagraphs().join(QStringLiteral("\n\n")), this);
    Label3->setWordWrap(true);
    Label3->setTextFormat(Qt::PlainText);
    Label2 =
        new QLabel(QStringLiteral("If any advanced help/ support is needed: click here..."), this);
    Label2->setFont(bold);
    Label2->setStyleSheet(QStringLiteral("color: red;"));
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->installEventFilter(this);
    layout->addWidget(Label1);
    layout->addWidget(Label3, 1);
    layout->addWidget(Label2);
    setFixedSize(520, 470);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &frmHelp::Timer1_Timer);
}

void frmHelp::showCentred() {
    centreOnScreen(*this);
    show();
    raise();
    activateWindow();
    Timer1->start();
}

namespace {
/// Makes a window top-most or normal where it stands.
void setTopMost(QWidget& window, bool on) {
    if (window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const QRect where = window.geometry();
    const bool shown = window.isVisible();
    window.setWindowFlag(Qt::WindowStaysOnTopHint, on); // hides the window
    window.setGeometry(where);
    if (shown) {
        // Shown again where it was, without taking the focus from the foreground window.
        const bool quiet = window.testAttribute(Qt::WA_ShowWithoutActivating);
        window.setAttribute(Qt::WA_ShowWithoutActivating, true);
        window.show();
        window.setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    }
}
} // namespace

void frmHelp::Timer1_Timer() {
    QWidget* foreground = QApplication::activeWindow();
    if (foreground == this)
        return;
    if (foreground)
        setTopMost(*foreground, false);
    setTopMost(*this, true);
}

bool frmHelp::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        Label2_Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void frmHelp::Label2_Click() {
    shell().openWebPage(HelpPage);
    close();
}

void frmHelp::closeEvent(QCloseEvent* event) {
    Timer1->stop();
    event->accept();
    forms().unload(this);
}

void frmHelp::Form_Unload() {
    Timer1->stop();
}

} // namespace wavelot

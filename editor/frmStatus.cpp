#include "frmStatus.h"

#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

namespace wavelot {

frmStatus::frmStatus() {
    setObjectName(QStringLiteral("frmStatus"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The rounded outline is cut out with a mask: a translucent background shows black
    // corners where no compositor blends it with what lies below.
    setFixedSize(283, 72);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 12);
    Label1 = new QLabel(EditorStatus::Idle, this);
    Label1->setAlignment(Qt::AlignCenter);
    Label2 = new QLabel(this);
    Label2->setAlignment(Qt::AlignCenter);
    Label2->hide();
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setTextVisible(false);
    CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CommandCancel->hide();
    connect(CommandCancel, &QPushButton::clicked, this, [] { forms().frmMain().requestStop(); });
    layout->addWidget(Label2);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addWidget(CommandCancel, 0, Qt::AlignCenter);
    centreOnScreen(*this);
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &frmStatus::Timer1_Timer);
    Timer1->start();
}

void frmStatus::showPopup() {
    // Every progress event asks for the pop-up; only the first brings it up and to the front.
    if (isVisible() && isActiveWindow())
        return;
    if (!isVisible()) {
        show();
        raise();
    }
    activateWindow();
}

void frmStatus::Timer1_Timer() {
    const EditorStatus& status = forms().frmMain().status();
    Label1->setText(status.text);
    ProgressBar1->setValue(qRound(status.percentage));
    // A run of several files shows where it stands and can be cancelled from here.
    const bool run = !status.runText.isEmpty();
    if (run != Label2->isVisible()) {
        Label2->setVisible(run);
        CommandCancel->setVisible(run);
        setFixedSize(run ? 420 : 283, run ? 130 : 72);
        centreOnScreen(*this);
    }
    if (run) {
        Label2->setText(
            Label2->fontMetrics().elidedText(status.runText, Qt::ElideMiddle, width() - 40));
    }
    // Between two files of a run the status is idle for a moment: the pop-up stays.
    if (Label1->text() == EditorStatus::Idle && !run)
        hide();
}

void frmStatus::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), CornerRadius, CornerRadius);
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void frmStatus::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), CornerRadius - 1, CornerRadius - 1);
}

void frmStatus::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape)
        return;
    forms().frmMain().requestStop();
}

} // namespace wavelot

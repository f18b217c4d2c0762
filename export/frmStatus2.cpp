/*
 * Builds and paints a small frameless pop-up, kept above other windows, whose bar takes its
 * maximum from the track table at each showing.
 */
#include "frmStatus2.h"

#include "TrackTable.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmTrackListing.h"

#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace wavelot {

frmStatus2::frmStatus2() {
    setObjectName(QStringLiteral("frmStatus2"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Keeps the corners outside the rounded panel see-through; paintEvent draws the white
    // background.
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::WaitCursor);
    setFixedSize(283, 72);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 10, 14, 12);
    Label1 = new QLabel(QStringLiteral("Status: Embedding MP3 ID Tags...."), this);
    Label1->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setTextVisible(false);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    centreOnScreen(*this);
}

void frmStatus2::showPopup() {
    show();
    raise();
    Form_Activate();
    // Paints at once instead of waiting for the event loop, so the pop-up appears even if the
    // caller goes straight on working.
    repaint();
}

void frmStatus2::Form_Activate() {
    // An empty table gives 0, equal to the minimum, which Qt shows as a busy bar.
    ProgressBar1->setMaximum(forms().frmTrackListing().trackTable().count());
}

void frmStatus2::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
}

} // namespace wavelot

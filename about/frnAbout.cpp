/*
 * Paints the program's picture with QPainter and shows it in a fixed-size window with text, a link
 * handed to the shell and an OK button that hides the window.
 */
#include "frnAbout.h"

#include "Shell.h"
#include "WindowPlacement.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace wavelot {

QPixmap wavelotLogo(QSize size) {
    QPixmap pixmap(size);
    pixmap.fill(QColor(24, 28, 36));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const int w = size.width();
    const int h = size.height();
    p.setPen(QPen(QColor(255, 221, 0), 1));
    for (int x = 0; x < w; ++x) {
        const double t = double(x) / w;
        // The sine falls to zero at each third of the width, where the red lines go, giving three
        // bursts; the last factor is 0.95 in the left half, 0.35 in the right.
        const double envelope = std::fabs(std::sin(t * 3.14159 * 3)) * (0.35 + 0.6 * (t < 0.5));
        // At most 0.95 * h / 2.2, so strokes stay inside the picture: about 39 of the 45 pixels
        // each way at height 90.
        const double a = envelope * (0.6 + 0.4 * std::sin(x * 1.7)) * h / 2.2;
        p.drawLine(QPointF(x, h / 2.0 - a), QPointF(x, h / 2.0 + a));
    }
    p.setPen(QPen(QColor(230, 40, 40), 2));
    for (double f : {1.0 / 3, 2.0 / 3})
        p.drawLine(QPointF(w * f, 2), QPointF(w * f, h - 2));
    return pixmap;
}

frnAbout::frnAbout() {
    setObjectName(QStringLiteral("frnAbout"));
    setWindowTitle(QStringLiteral("About Wavelot"));
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(wavelotLogo(QSize(320, 90)));
    layout->addWidget(picture);
    layout->addWidget(new QLabel(QStringLiteral("<h2>Wavelot v2.7</h2>"
                                                "<p>Brindle Audio Software</p>"
                                                "<p><i>Your records, one track at a time.</i></p>"),
                                 this));
    auto* link = new QLabel(
        QStringLiteral("<a href=\"https://wavelot.invalid/\">Visit the Wavelot home page</a>"),
        this);
    connect(link, &QLabel::linkActivated, this,
            [](const QString& url) { shell().openWebPage(url); });
    layout->addWidget(link);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    connect(ok, &QPushButton::clicked, this, &QWidget::hide);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // Must follow the last addWidget, as the hint comes from the layout's contents; the size is
    // then final before centring.
    setFixedSize(sizeHint());
    centreOnScreen(*this);
}

} // namespace wavelot

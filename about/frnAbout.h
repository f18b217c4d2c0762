#pragma once

#include "Forms.h"

#include <QPixmap>
#include <QWidget>

namespace wavelot {

/// The program's picture: a stylised waveform with split lines, drawn at any size.
QPixmap wavelotLogo(QSize size);

/// The about box: the maker's name, slogan and picture; the link opens the maker's page.
class frnAbout : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frnAbout();
    void afterCreation() {}
};

} // namespace wavelot

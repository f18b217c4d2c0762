#pragma once

#include "ExportDialogBase.h"

class QPushButton;

namespace wavelot {

/// "WAV Sample Rate Options...": frequency, channels, bits per sample and output format of a
/// WAV export; OK writes the checked tracks. OK hides the dialog, so its choices stay for the
/// next export; Cancel (or Escape) unloads it.
class frmWAV_Export : public ExportDialogBase {
    Q_OBJECT
public:
    frmWAV_Export();
    void afterCreation() { Form_Load(); }

    void Form_Load();
    /// The WAV run.
    void CommandOK_Click();
    void Cancel_Click();

    QPushButton* CommandOK;
    QPushButton* Cancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace wavelot

#pragma once

#include "Forms.h"

#include <QDialog>

class QComboBox;
class QPushButton;

namespace wavelot {

class ExportDialogBase;

/// "Choose an encoder and a format": the codecs a WAV file can hold on this system and the
/// formats of each, opened modally by the export dialogs' format rule. OK hands the chosen
/// positions to the dialog that opened it; Cancel leaves them.
class frmACMCodecs : public QDialog, public UnloadHandling {
    Q_OBJECT
public:
    frmACMCodecs();
    void afterCreation() { Form_Load(); }

    void Form_Load();
    /// Refills the format list with the formats of one codec and selects the first.
    void FillCodecFormats(int codec);
    void ComboCodecs_Click();
    void CommandOK_Click();
    void CommandCancel_Click();

    /// Shows the chooser modally for `opener`, preselecting its current choice when the lists
    /// hold it, and returns when it is closed; the chooser is unloaded then.
    void chooseFor(ExportDialogBase& opener);

    QComboBox* ComboCodecs;
    QComboBox* ComboCodecFormats;
    QPushButton* CommandOK;
    QPushButton* CommandCancel;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ExportDialogBase* m_opener = nullptr;
};

} // namespace wavelot

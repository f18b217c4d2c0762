/*
 * Lets the user pick a codec and one of its formats, and writes the two list positions into the
 * export dialog that asked. Form_Load fills the codec list from the main window's encoder
 * settings, and each change of codec refills the format list. chooseFor needs the filled lists: it
 * restores the opener's earlier choice, runs the dialog modally and unloads it afterwards.
 */
#include "frmACMCodecs.h"

#include "ActiveSoundEditor.h"
#include "EncoderSettings.h"
#include "ExportDialogBase.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace wavelot {

namespace {
AcmSettings& acmSettings() {
    return forms().frmMain().ActiveSoundEditor1().encoderSettings().AcmSettings();
}
} // namespace

frmACMCodecs::frmACMCodecs() {
    setObjectName(QStringLiteral("frmACMCodecs"));
    setWindowTitle(QStringLiteral("Choose an encoder and a format"));
    // Fixed, without a close box: left through OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Audio Encoder  (Codec)"), this));
    ComboCodecs = new QComboBox(this);
    layout->addWidget(ComboCodecs);
    layout->addWidget(new QLabel(QStringLiteral("Audio Encoder Format"), this));
    ComboCodecFormats = new QComboBox(this);
    layout->addWidget(ComboCodecFormats);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    CommandOK = new QPushButton(QStringLiteral("OK"), this);
    CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(CommandOK);
    buttons->addWidget(CommandCancel);
    layout->addLayout(buttons);
    // `activated` is sent for a choice by the user, not for setCurrentIndex, so Form_Load and
    // chooseFor call FillCodecFormats themselves.
    connect(ComboCodecs, &QComboBox::activated, this, &frmACMCodecs::ComboCodecs_Click);
    connect(CommandOK, &QPushButton::clicked, this, &frmACMCodecs::CommandOK_Click);
    connect(CommandCancel, &QPushButton::clicked, this, &frmACMCodecs::CommandCancel_Click);
    setMinimumWidth(380);
}

void frmACMCodecs::Form_Load() {
    AcmSettings& acm = acmSettings();
    acm.EnumerateAcmCodecs();
    const int n = acm.AcmCodecCount();
    for (int i = 0; i < n; ++i)
        ComboCodecs->addItem(acm.AcmCodecName(i));
    if (n > 0) {
        ComboCodecs->setCurrentIndex(0);
        FillCodecFormats(0);
    }
    adjustSize();
    // Fixed only after the lists are filled, so that the size allows for the names in them.
    setFixedSize(size());
    centreOnScreen(*this);
}

void frmACMCodecs::FillCodecFormats(int codec) {
    AcmSettings& acm = acmSettings();
    ComboCodecFormats->clear();
    const int m = acm.AcmFormatCount(codec);
    for (int i = 0; i < m; ++i)
        ComboCodecFormats->addItem(acm.AcmFormatName(codec, i));
    // A codec without formats leaves no selection (-1), and OK then changes nothing in the opener.
    ComboCodecFormats->setCurrentIndex(m > 0 ? 0 : -1);
}

void frmACMCodecs::ComboCodecs_Click() {
    FillCodecFormats(ComboCodecs->currentIndex());
}

void frmACMCodecs::CommandOK_Click() {
    // Both positions are written together or not at all, so the opener never gets a format that
    // belongs to another codec. The dialog closes as accepted either way.
    if (m_opener && ComboCodecs->currentIndex() >= 0 && ComboCodecFormats->currentIndex() >= 0) {
        m_opener->m_ACMCodec = int16_t(ComboCodecs->currentIndex());
        m_opener->m_ACMCodecFormat = int16_t(ComboCodecFormats->currentIndex());
    }
    done(Accepted);
}

void frmACMCodecs::CommandCancel_Click() {
    done(Rejected);
}

void frmACMCodecs::keyPressEvent(QKeyEvent* event) {
    // Escape is Cancel; Enter is OK (the default button).
    if (event->key() == Qt::Key_Escape) {
        CommandCancel_Click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmACMCodecs::chooseFor(ExportDialogBase& opener) {
    // Held as a plain pointer while the dialog runs, so the opener has to outlive exec().
    m_opener = &opener;
    if (opener.m_ACMCodec >= 0 && opener.m_ACMCodec < ComboCodecs->count()) {
        ComboCodecs->setCurrentIndex(opener.m_ACMCodec);
        // The formats of the opener's codec have to be listed before its format position is
        // checked against the count and selected.
        FillCodecFormats(opener.m_ACMCodec);
        if (opener.m_ACMCodecFormat >= 0 && opener.m_ACMCodecFormat < ComboCodecFormats->count())
            ComboCodecFormats->setCurrentIndex(opener.m_ACMCodecFormat);
    }
    CommandOK->setDefault(true);
    // exec() runs its own event loop, in which this dialog may be destroyed; the pointer then
    // turns null and no member is touched afterwards.
    QPointer<frmACMCodecs> self(this);
    setWindowModality(Qt::ApplicationModal);
    exec();
    if (self) {
        m_opener = nullptr;
        forms().unload(this);
    }
}

} // namespace wavelot

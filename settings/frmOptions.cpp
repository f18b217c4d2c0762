/*
 * Builds the options window, fills it from the sound engine and the stored configuration, and on
 * OK checks the threshold before sending the storage mode and device to the engine and storing
 * "SR", "ST" and "SL". Form_Load has to follow the constructor, which leaves the device and length
 * lists empty. The controls themselves hold the current values, and the text and placement
 * accessors read straight from them. The automatic zoom choice goes its own way: it takes effect
 * and is stored on the click, without waiting for OK.
 */
#include "frmOptions.h"

#include "ActiveSoundEditor.h"
#include "ConfigValues.h"
#include "Shell.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace wavelot {

namespace {
QLabel* wrappedLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setWordWrap(true);
    return l;
}
} // namespace

frmOptions::frmOptions() {
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("Options..."));
    // CustomizeWindowHint drops the default title bar buttons, so the window has no close button
    // and is left through OK or Cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);

    auto* devices = new QGroupBox(QStringLiteral("Playback devices: "), this);
    auto* devicesLayout = new QVBoxLayout(devices);
    ComboOutputDevices = new QComboBox(devices);
    devicesLayout->addWidget(ComboOutputDevices);
    layout->addWidget(devices);

    auto* threshold = new QGroupBox(QStringLiteral("Silence Threshold: "), this);
    auto* thresholdLayout = new QVBoxLayout(threshold);
    Text1 = new QLineEdit(QStringLiteral("800"), threshold);
    // Five characters are enough for 32767 but still let "99999" or letters through;
    // isWholeSilenceThreshold turns those down at OK.
    Text1->setMaxLength(5);
    Text1->setMaximumWidth(80);
    thresholdLayout->addWidget(Text1);
    thresholdLayout->addWidget(wrappedLabel(
        QStringLiteral("Number representing the silence threshold referred to the volume level. "
                       "Supported values are expressed with a linear volume in the range from 0 "
                       "to 32767. If for example you should set a value of 800, any portion of "
                       "sound having a volume level lower than 800 would be considered as "
                       "silent."),
        threshold));
    thresholdLayout->addWidget(wrappedLabel(
        QStringLiteral("For CD or Vinyl recordings the default setting is '800'. For noisy "
                       "cassette recordings is '3000'."),
        threshold));
    layout->addWidget(threshold);

    auto* length = new QGroupBox(QStringLiteral("Silence Min Length: "), this);
    auto* lengthLayout = new QVBoxLayout(length);
    Combo2 = new QComboBox(length);
    Combo2->setMaximumWidth(100);
    lengthLayout->addWidget(Combo2);
    lengthLayout->addWidget(wrappedLabel(
        QStringLiteral("Number representing the minimal length of silence expressed in "
                       "milliseconds. If for example if you wish to consider as \"silent\" only "
                       "those portions of sound whose duration is above one second, you would "
                       "have to set this value to 1000."),
        length));
    lengthLayout->addWidget(wrappedLabel(
        QStringLiteral("For CD or Vinyl recordings the default setting is '1500'. For noisy "
                       "cassette recordings is '3500'."),
        length));
    layout->addWidget(length);

    auto* splitAt = new QGroupBox(QStringLiteral("Split lines at: "), this);
    auto* splitAtLayout = new QVBoxLayout(splitAt);
    ComboSplitAt = new QComboBox(splitAt);
    // The order of these two entries matters: splitPlacement and selectSplitPlacement take index 1
    // as the middle and index 0 as the point inside the silence.
    ComboSplitAt->addItem(QStringLiteral("1.5 seconds into each silence"));
    ComboSplitAt->addItem(QStringLiteral("The middle of each silence"));
    splitAtLayout->addWidget(ComboSplitAt);
    layout->addWidget(splitAt);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    CommandCancel = new QPushButton(QStringLiteral("Cancel"), this);
    CommandOK = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(CommandCancel);
    buttons->addWidget(CommandOK);
    layout->addLayout(buttons);
    connect(CommandOK, &QPushButton::clicked, this, &frmOptions::CommandOK_Click);
    connect(CommandCancel, &QPushButton::clicked, this, &frmOptions::CommandCancel_Click);

    // Choices the user never sees: the program drives them.
    auto* storage = new QGroupBox(QStringLiteral("Sound storage mode: "), this);
    auto* storageLayout = new QVBoxLayout(storage);
    // Radio buttons with the same parent exclude each other, so the storage pair and the zoom pair
    // each need a group box of their own.
    OptionMemoryBuffer = new QRadioButton(QStringLiteral("Inside memory buffer"), storage);
    OptionTempFile = new QRadioButton(QStringLiteral("Inside temporary file"), storage);
    storageLayout->addWidget(OptionMemoryBuffer);
    storageLayout->addWidget(OptionTempFile);
    storageLayout->addWidget(wrappedLabel(
        QStringLiteral("Note: it is very advisable to set this option to 'Inside temporary "
                       "file' if  dealing with a large file! Temp file(s) will be deleted at "
                       "exit."),
        storage));
    storage->hide();
    auto* zoom = new QGroupBox(QStringLiteral("Automatic Zoom of Wave Form at activation: "), this);
    auto* zoomLayout = new QVBoxLayout(zoom);
    Option1 = new QRadioButton(QStringLiteral("Yes"), zoom);
    Option2 = new QRadioButton(QStringLiteral("No"), zoom);
    // setChecked does not emit clicked, so this default neither stores "VR" nor touches the main
    // window.
    Option1->setChecked(true);
    zoomLayout->addWidget(Option1);
    zoomLayout->addWidget(Option2);
    zoom->hide();
    connect(Option1, &QRadioButton::clicked, this, &frmOptions::Option1_Click);
    connect(Option2, &QRadioButton::clicked, this, &frmOptions::Option2_Click);

    setFixedWidth(460);
    // Measured after the storage and zoom groups are hidden, since hidden widgets take no room in
    // the layout.
    setFixedHeight(sizeHint().height());
    centreOnScreen(*this);
}

void frmOptions::Form_Load() {
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    engine.GetStorageMode();
    // The temporary file is chosen whatever mode the engine reports, so the next OK sends mode 1
    // unless the choice is changed in between.
    chooseTemporaryFileStorage();
    ComboOutputDevices->clear();
    const int n = engine.GetPlaybackDeviceCount();
    // Entry i is device i, which lets CommandOK_Click send the list index as the device number.
    // With no devices the index becomes -1 and OK sends none.
    for (int i = 0; i < n; ++i)
        ComboOutputDevices->addItem(engine.GetPlaybackDeviceName(i));
    const int current = engine.GetPlaybackDevice();
    // A current device outside the list selects the first one.
    ComboOutputDevices->setCurrentIndex(current >= 0 && current < n ? current : (n > 0 ? 0 : -1));
    Combo2->clear();
    for (int ms = 500; ms <= 5000; ms += 500)
        Combo2->addItem(QString::number(ms));
    // Entry 2 is 500 + 2 * 500 = 1500 ms, the default the label names for CD or vinyl.
    Combo2->setCurrentIndex(2);
    const QString sr = readConfigIgnoringErrors(QStringLiteral("SR"));
    // The stored text goes into the box unchecked; a bad one is caught at the next OK. An empty
    // one leaves the box as it is, "800" after construction.
    if (!sr.isEmpty())
        setThresholdText(sr);
    const QString st = readConfigIgnoringErrors(QStringLiteral("ST"));
    // Needs the list filled above, because selectLength looks for an entry with the same text: a
    // stored "1700" matches none and 1500 stays selected.
    if (!st.isEmpty())
        selectLength(st);
    selectSplitPlacement(splitPlacementFromText(readConfigIgnoringErrors(QStringLiteral("SL"))));
}

QString splitPlacementText(SplitPlacement placement) {
    return placement == SplitPlacement::Middle ? QStringLiteral("middle") : QStringLiteral("start");
}

SplitPlacement splitPlacementFromText(const QString& text) {
    // The match is exact, so "Middle" with a capital also gives IntoSilence.
    return text == QLatin1String("middle") ? SplitPlacement::Middle : SplitPlacement::IntoSilence;
}

bool isWholeSilenceThreshold(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.size() > 5)
        return false;
    // Comparing with '0' to '9' refuses signs, inner blanks and the digits of other scripts. " 800
    // " passes after trimming, "+800" does not.
    for (const QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // At most five digits get here, so toInt cannot overflow; "32768" fails on this comparison.
    return t.toInt() <= 32767;
}

bool frmOptions::CommandOK_Click() {
    // Checked before anything is sent or stored, so a refusal leaves the engine and the
    // configuration untouched. The window may be hidden when the program runs OK, hence it is
    // brought up with the text selected, ready to be typed over.
    if (!isWholeSilenceThreshold(Text1->text())) {
        // Stored, such a threshold would make every later detection find nothing, silently.
        show();
        raise();
        activateWindow();
        Text1->setFocus();
        Text1->selectAll();
        shell().showMessage(
            QStringLiteral("The silence threshold must be a whole number from 0 to 32767."),
            QStringLiteral("Wavelot"));
        return false;
    }
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    if (OptionMemoryBuffer->isChecked())
        engine.SetStorageMode(0);
    else if (OptionTempFile->isChecked())
        engine.SetStorageMode(1);
    // With no device selected there is nothing to send.
    if (ComboOutputDevices->currentIndex() >= 0)
        engine.SetPlaybackDevice(ComboOutputDevices->currentIndex());
    // The text is stored as typed, including blanks around the number.
    writeConfig(QStringLiteral("SR"), Text1->text());
    writeConfig(QStringLiteral("ST"), Combo2->currentText());
    writeConfig(QStringLiteral("SL"), splitPlacementText(splitPlacement()));
    // Hiding keeps the controls, so thresholdText, lengthText and splitPlacement go on answering
    // with the accepted values.
    hide();
    return true;
}

void frmOptions::CommandCancel_Click() {
    forms().unload(this);
}

void frmOptions::Option1_Click() {
    // The shared state, the stored "VR" and the main window's Check1 carry the same choice and are
    // set together here and in Option2_Click; a change to one handler needs its mirror in the
    // other.
    sharedState().AutoZoom = QStringLiteral("True");
    writeConfig(QStringLiteral("VR"), QStringLiteral("True"));
    forms().frmMain().Check1->setChecked(true);
}

void frmOptions::Option2_Click() {
    sharedState().AutoZoom = QStringLiteral("False");
    writeConfig(QStringLiteral("VR"), QStringLiteral("False"));
    forms().frmMain().Check1->setChecked(false);
}

QString frmOptions::thresholdText() const {
    return Text1->text();
}
QString frmOptions::lengthText() const {
    return Combo2->currentText();
}

void frmOptions::setThresholdText(const QString& text) {
    Text1->setText(text);
}

void frmOptions::selectLength(const QString& text) {
    const int i = Combo2->findText(text);
    // findText answers -1 for no match, and passing that on would clear the selection and leave
    // lengthText empty.
    if (i >= 0)
        Combo2->setCurrentIndex(i);
}

SplitPlacement frmOptions::splitPlacement() const {
    // Any index but 1, even -1 for no selection, counts as IntoSilence.
    return ComboSplitAt->currentIndex() == 1 ? SplitPlacement::Middle : SplitPlacement::IntoSilence;
}

void frmOptions::selectSplitPlacement(SplitPlacement placement) {
    ComboSplitAt->setCurrentIndex(placement == SplitPlacement::Middle ? 1 : 0);
}

void frmOptions::chooseTemporaryFileStorage() {
    // This order is needed: Qt refuses to uncheck the checked button of an exclusive group, so the
    // other one has to be checked first.
    OptionTempFile->setChecked(true);
    OptionMemoryBuffer->setChecked(false);
}

} // namespace wavelot

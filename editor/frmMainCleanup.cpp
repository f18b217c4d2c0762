// The editor window's clean-up: the "Clean-up" group in its command bar, "Hear clean-up" for
// listening to the cleaned sound against the plain one while playing, and the clicks found,
// drawn as ticks at the top of the waveform and counted beside the group; the stretch of hiss
// alone that "Reduce hiss" learns from, taken from the selection.
#include "frmMain.h"

#include "ActiveSoundEditor.h"
#include "Cleanup.h"
#include "CleanupGroup.h"
#include "LoadedSound.h"
#include "WaveformView.h"
#include "WaveformWidget.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

namespace wavelot {

namespace {
QString clickCountText(int count) {
    if (count == 0)
        return QStringLiteral("No clicks found");
    if (count == 1)
        return QStringLiteral("1 click found");
    return QStringLiteral("%1 clicks found").arg(count);
}

/// m:ss.mmm of a time in milliseconds.
QString timeText(int ms) {
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000)
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

/// The shortest stretch the hiss is learned from.
constexpr int kShortestNoiseMs = 100;
} // namespace

void frmMain::setUpCleanup(QWidget* bar) {
    Cleanup = new CleanupGroup(CleanupGroup::Arrangement::Line, bar);
    HearCleanup = new QCheckBox(QStringLiteral("Hear clea&n-up"));
    HearCleanup->setObjectName(QStringLiteral("HearCleanup"));
    HearCleanup->setToolTip(QStringLiteral("Play the cleaned sound; switch while playing to "
                                           "hear the difference at the same place"));
    ClickCount = new QLabel;
    ClickCount->setObjectName(QStringLiteral("ClickCount"));
    LearnHiss = new QPushButton(QStringLiteral("Learn hiss from selection"));
    LearnHiss->setObjectName(QStringLiteral("LearnHiss"));
    LearnHiss->setToolTip(QStringLiteral(
        "Select a stretch where only hiss is heard (a gap or the lead-in), then press this: "
        "\"Reduce hiss\" learns the hiss from it instead of the quietest stretch"));
    HissSource = new QLabel;
    HissSource->setObjectName(QStringLiteral("HissSource"));
    ForgetHiss = new QToolButton;
    ForgetHiss->setObjectName(QStringLiteral("ForgetHiss"));
    ForgetHiss->setText(QStringLiteral("x"));
    ForgetHiss->setToolTip(QStringLiteral("Learn the hiss from the quietest stretch again"));
    Cleanup->addWidget(HearCleanup);
    Cleanup->addWidget(ClickCount);
    Cleanup->addWidget(LearnHiss);
    Cleanup->addWidget(HissSource);
    Cleanup->addWidget(ForgetHiss);
    Cleanup->loadStored();
    m_engine->SetCleanup(Cleanup->settings());

    // The user's changes, and the stored choices shown again when the window is shown or
    // activated (a save dialog may have changed them).
    connect(Cleanup, &CleanupGroup::changed, this, &frmMain::Cleanup_Change);
    connect(HearCleanup, &QCheckBox::toggled, this, &frmMain::HearCleanup_Click);
    connect(LearnHiss, &QPushButton::clicked, this, &frmMain::LearnHiss_Click);
    connect(ForgetHiss, &QToolButton::clicked, this, &frmMain::ForgetHiss_Click);
    connect(&m_engine->waveformView(), &WaveformView::selectionChanged, this,
            &frmMain::showHissSource);
    connect(m_engine, &ActiveSoundEditor::ClicksFound, this,
            &frmMain::ActiveSoundEditor1_ClicksFound);
    // A new sound (or none) has clicks of its own; the widget has dropped the old ticks.
    connect(&m_engine->waveformView(), &WaveformView::soundChanged, this, [this] {
        ClickCount->clear();
        findClicksWhenAsked();
        showHissSource();
    });
    showHissSource();
}

WaveformWidget* frmMain::waveformWidget() const {
    return findChild<WaveformWidget*>();
}

void frmMain::Cleanup_Change() {
    const CleanupSettings before = m_engine->Cleanup();
    const CleanupSettings now = Cleanup->settings();
    m_engine->SetCleanup(now);
    if (now.declick != before.declick || now.strength != before.strength)
        findClicksWhenAsked();
}

void frmMain::HearCleanup_Click() {
    m_engine->SetHearCleanup(HearCleanup->isChecked());
}

void frmMain::LearnHiss_Click() {
    bool exists = false;
    int begin = 0, end = 0;
    m_engine->waveformView().GetSelection(exists, begin, end);
    if (exists)
        m_engine->SetNoiseSample(std::min(begin, end), std::max(begin, end));
    showHissSource();
}

void frmMain::ForgetHiss_Click() {
    m_engine->ClearNoiseSample();
    showHissSource();
}

void frmMain::showHissSource() {
    bool exists = false;
    int begin = 0, end = 0;
    m_engine->waveformView().GetSelection(exists, begin, end);
    LearnHiss->setEnabled(exists && std::abs(end - begin) >= kShortestNoiseMs &&
                          m_engine->loadedSound() != nullptr);
    const bool learned = m_engine->NoiseSample(begin, end);
    HissSource->setText(
        learned ? QStringLiteral("Hiss from %1 to %2").arg(timeText(begin), timeText(end))
                : QString());
    ForgetHiss->setVisible(learned);
}

void frmMain::reloadCleanup() {
    // Choices that differ from those shown come through Cleanup_Change.
    Cleanup->loadStored();
}

void frmMain::findClicksWhenAsked() {
    const CleanupSettings s = m_engine->Cleanup();
    if (!s.declick || m_engine->DurationMs() <= 0 || !m_engine->loadedSound()) {
        if (WaveformWidget* w = waveformWidget())
            w->setMarks({});
        ClickCount->clear();
        return;
    }
    if (m_engine->FindClicks(s.strength) == 0)
        ClickCount->setText(QStringLiteral("Finding clicks..."));
}

void frmMain::ActiveSoundEditor1_ClicksFound(int count) {
    if (!m_engine->Cleanup().declick)
        return; // turned off while the search ran
    const std::shared_ptr<const LoadedSound> sound = m_engine->loadedSound();
    const std::vector<ClickMark> clicks = m_engine->Clicks();
    std::vector<double> ms;
    ms.reserve(clicks.size());
    const double rate = sound ? sound->sampleRate : 0;
    if (rate > 0)
        for (const ClickMark& c : clicks)
            ms.push_back(double(c.frame) * 1000.0 / rate);
    if (WaveformWidget* w = waveformWidget())
        w->setMarks(std::move(ms));
    ClickCount->setText(clickCountText(count));
}

} // namespace wavelot

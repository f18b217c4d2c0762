/*
 * Builds the clean-up controls and keeps three things in step: what they show, m_settings and the
 * stored choices. A user's edit runs from a control's signal to userChanged, which reads the
 * controls through settings(), stores the result and emits changed(). In the other direction
 * loadStored reads the store and fills the controls through setSettings, with m_showing raised so
 * that the signals this fires store nothing. The noise stretch has no control, so it travels in
 * m_settings alone.
 */
#include "CleanupGroup.h"

#include "CleanupSettingsStore.h"
#include "FlowLayout.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QShowEvent>

#include <cmath>

namespace wavelot {

namespace {
/// A check box and its value side by side, kept together when a line wraps.
QWidget* pair(QWidget* parent, QWidget* check, QWidget* value) {
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(check);
    row->addWidget(value);
    return w;
}
} // namespace

CleanupGroup::CleanupGroup(Arrangement arrangement, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CleanupGroup"));
    RemoveClicks = new QCheckBox(QStringLiteral("Remove clic&ks"));
    RemoveClicks->setObjectName(QStringLiteral("RemoveClicks"));
    RemoveClicks->setToolTip(QStringLiteral("Find the clicks and pops of a record and take "
                                            "them out of the tracks"));
    ClickStrength = new QComboBox;
    ClickStrength->setObjectName(QStringLiteral("ClickStrength"));
    ClickStrength->setToolTip(QStringLiteral("Light touches the least music, strong finds the "
                                             "faintest clicks"));
    // The enum value goes along as item data, so settings() and setSettings work by value and not
    // by place in the list.
    for (CleanupStrength s :
         {CleanupStrength::Light, CleanupStrength::Normal, CleanupStrength::Strong})
        ClickStrength->addItem(QLatin1String(cleanupStrengthName(s)), int(s));
    RemoveRumble = new QCheckBox(QStringLiteral("Remove &rumble"));
    RemoveRumble->setObjectName(QStringLiteral("RemoveRumble"));
    RemoveRumble->setToolTip(QStringLiteral("Take away the turntable's rumble below the "
                                            "frequency"));
    RumbleFrequency = new QComboBox;
    RumbleFrequency->setObjectName(QStringLiteral("RumbleFrequency"));
    for (int hz : {10, 20, 30})
        RumbleFrequency->addItem(QStringLiteral("%1 Hz").arg(hz), hz);
    ReduceHiss = new QCheckBox(QStringLiteral("Red&uce hiss"));
    ReduceHiss->setObjectName(QStringLiteral("ReduceHiss"));
    ReduceHiss->setToolTip(QStringLiteral("Bring the surface noise or tape hiss down, learned "
                                          "from the quietest stretch"));
    HissAmount = new QDoubleSpinBox;
    HissAmount->setObjectName(QStringLiteral("HissAmount"));
    HissAmount->setRange(3.0, 30.0);
    HissAmount->setDecimals(1);
    HissAmount->setSingleStep(1.0);
    HissAmount->setSuffix(QStringLiteral(" dB"));

    // The controls were made without a parent; in both arrangements the layouts below give them
    // one.
    if (arrangement == Arrangement::Rows) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* box = new QGroupBox(QStringLiteral("Clean-up"), this);
        outer->addWidget(box);
        auto* grid = new QGridLayout(box);
        grid->addWidget(RemoveClicks, 0, 0);
        grid->addWidget(ClickStrength, 0, 1);
        grid->addWidget(RemoveRumble, 1, 0);
        grid->addWidget(RumbleFrequency, 1, 1);
        grid->addWidget(ReduceHiss, 2, 0);
        grid->addWidget(HissAmount, 2, 1);
        grid->setColumnStretch(2, 1);
        auto* more = new QVBoxLayout;
        grid->addLayout(more, 3, 0, 1, 3);
        m_items = more;
    } else {
        auto* flow = new FlowLayout(this);
        auto* caption = new QLabel(QStringLiteral("<b>Clean-up:</b>"), this);
        flow->addWidget(caption);
        flow->addWidget(pair(this, RemoveClicks, ClickStrength));
        flow->addWidget(pair(this, RemoveRumble, RumbleFrequency));
        flow->addWidget(pair(this, ReduceHiss, HissAmount));
        m_items = flow;
    }

    // Runs before the connections, so filling in the defaults stores nothing.
    setSettings(CleanupSettings{});
    connect(RemoveClicks, &QCheckBox::toggled, this, &CleanupGroup::userChanged);
    connect(RemoveRumble, &QCheckBox::toggled, this, &CleanupGroup::userChanged);
    connect(ReduceHiss, &QCheckBox::toggled, this, &CleanupGroup::userChanged);
    connect(ClickStrength, &QComboBox::currentIndexChanged, this, &CleanupGroup::userChanged);
    connect(RumbleFrequency, &QComboBox::currentIndexChanged, this, &CleanupGroup::userChanged);
    connect(HissAmount, &QDoubleSpinBox::valueChanged, this, &CleanupGroup::userChanged);
}

CleanupGroup::~CleanupGroup() = default;

CleanupGroup* CleanupGroup::addTo(QBoxLayout* layout, Arrangement arrangement) {
    auto* group = new CleanupGroup(arrangement, layout->parentWidget());
    // May emit changed() before the caller has the pointer to connect to, so starting values are
    // to be read from settings().
    group->loadStored();
    layout->addWidget(group);
    return group;
}

CleanupSettings CleanupGroup::settings() const {
    // Starting from m_settings carries the noise stretch over; the fields set below come from the
    // controls.
    CleanupSettings s = m_settings;
    s.declick = RemoveClicks->isChecked();
    s.strength = CleanupStrength(ClickStrength->currentData().toInt());
    s.rumble = RemoveRumble->isChecked();
    s.rumbleHz = RumbleFrequency->currentData().toInt();
    s.dehiss = ReduceHiss->isChecked();
    s.hissDb = HissAmount->value();
    return s;
}

void CleanupGroup::setSettings(const CleanupSettings& s) {
    // Each setter below may fire userChanged at once. Without the flag, the first one to change
    // would store and report a mix of new and old choices.
    m_showing = true;
    m_settings = s;
    RemoveClicks->setChecked(s.declick);
    // findData gives -1 for a strength not in the list, which max turns into 0, the Light entry.
    ClickStrength->setCurrentIndex(std::max(0, ClickStrength->findData(int(s.strength))));
    RemoveRumble->setChecked(s.rumble);
    // A frequency the list does not hold shows as the default 20 Hz, as the stage takes it to
    // the nearest anyway.
    const int hz = RumbleFrequency->findData(s.rumbleHz);
    RumbleFrequency->setCurrentIndex(hz >= 0 ? hz : RumbleFrequency->findData(20));
    ReduceHiss->setChecked(s.dehiss);
    // The spin box limits and rounds what it is given: 40 shows as 30.0, and settings() then gives
    // 30.
    HissAmount->setValue(s.hissDb);
    // Needed even with the signals connected: a setter that changes nothing emits nothing, so
    // userChanged may not have run.
    enableValues();
    m_showing = false;
}

void CleanupGroup::loadStored() {
    CleanupSettings s = storedCleanupSettings();
    // The store holds no noise stretch, so the group's own is kept; otherwise a reload would reset
    // it.
    s.noiseStartFrame = m_settings.noiseStartFrame;
    s.noiseFrames = m_settings.noiseFrames;
    // Compared before setSettings overwrites the controls, and reported after it, so a receiver
    // calling settings() sees the new choices.
    const bool differs = !(s == settings());
    setSettings(s);
    if (differs)
        emit changed(s);
}

void CleanupGroup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as when a minimised window is restored,
    // and do not reload.
    if (!event->spontaneous())
        loadStored();
}

void CleanupGroup::addWidget(QWidget* widget) {
    widget->setParent(this);
    m_items->addWidget(widget);
}

void CleanupGroup::enableValues() {
    // Greying keeps the value: settings() still reads it, so it is stored and back in use when the
    // box is ticked again.
    ClickStrength->setEnabled(RemoveClicks->isChecked());
    RumbleFrequency->setEnabled(RemoveRumble->isChecked());
    HissAmount->setEnabled(ReduceHiss->isChecked());
}

void CleanupGroup::userChanged() {
    enableValues();
    if (m_showing)
        return;
    m_settings = settings();
    // Stored before it is reported, so a receiver that reads the store finds the new choices.
    storeCleanupSettings(m_settings);
    emit changed(m_settings);
}

} // namespace wavelot

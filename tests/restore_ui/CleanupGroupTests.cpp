// The "Clean-up" group: what it shows is what it gives, what the user changes is kept with the
// settings (and read back by the next group), what the store holds wrongly is not taken, and
// on a narrow window its line wraps instead of cutting controls off.
#include "CleanupGroup.h"
#include "CleanupSettingsStore.h"
#include "MRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace wavelot;

namespace {

// Gives each test a configuration folder of its own: gtest builds a new fixture per test, so
// `config` is a new directory, and what one test stores is not there for the next. The tests count
// on this when they expect the defaults before anything has been stored.
class CleanupGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(config.isValid());
        // Set before the test body makes a group or reads a setting, so that both look in the
        // temporary folder and not in the user's own.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    }
    QTemporaryDir config;
};

CleanupSettings make(bool declick, CleanupStrength strength, bool rumble, int hz, bool dehiss,
                     double db) {
    CleanupSettings s;
    s.declick = declick;
    s.strength = strength;
    s.rumble = rumble;
    s.rumbleHz = hz;
    s.dehiss = dehiss;
    s.hissDb = db;
    return s;
}

} // namespace

TEST_F(CleanupGroupTest, ShowsAndGivesBackEverySetting) {
    using S = CleanupStrength;
    // The noise range is no on/off choice or value of the controls checked below, yet the group
    // must hand it back unchanged with the rest.
    CleanupSettings withNoise = make(false, S::Normal, false, 20, true, 9.5);
    withNoise.noiseStartFrame = 4410;
    withNoise.noiseFrames = 22050;
    const CleanupSettings cases[] = {
        CleanupSettings{},
        make(true, S::Light, false, 20, false, 12),
        make(true, S::Strong, true, 10, true, 3),
        make(false, S::Strong, true, 30, true, 30),
        make(true, S::Normal, true, 20, true, 17.5),
        withNoise,
    };
    for (auto arrangement : {CleanupGroup::Arrangement::Rows, CleanupGroup::Arrangement::Line}) {
        CleanupGroup group(arrangement);
        QSignalSpy changed(&group, &CleanupGroup::changed);
        // One group goes through all the cases, so a value left over from the case before would
        // show. A value must also survive while its choice is off: the fourth case has declick off
        // but expects Strong back.
        for (const CleanupSettings& s : cases) {
            group.setSettings(s);
            EXPECT_EQ(group.settings(), s) << int(arrangement) << " " << s.hissDb;
            // A value is only offered while its choice is on.
            EXPECT_EQ(group.ClickStrength->isEnabled(), s.declick);
            EXPECT_EQ(group.RumbleFrequency->isEnabled(), s.rumble);
            EXPECT_EQ(group.HissAmount->isEnabled(), s.dehiss);
        }
        // Showing settings is not the user changing them: nothing reported, nothing stored.
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(storedCleanupSettings(), CleanupSettings{});
    }
}

TEST_F(CleanupGroupTest, WhatTheUserChangesIsStoredAndTheNextGroupShowsIt) {
    QWidget dialog;
    auto* layout = new QVBoxLayout(&dialog);
    CleanupGroup* first = CleanupGroup::addTo(layout);
    ASSERT_EQ(first->parentWidget(), &dialog);
    EXPECT_EQ(first->settings(), CleanupSettings{});
    QSignalSpy changed(first, &CleanupGroup::changed);

    // Each step moves away from a default, such as 20 to 30 Hz or 12 to 21.5 dB, so six steps must
    // report six changes. A step that set the value already shown would break the count.
    first->RemoveClicks->click();
    first->ClickStrength->setCurrentIndex(first->ClickStrength->findText(QStringLiteral("strong")));
    first->RemoveRumble->click();
    first->RumbleFrequency->setCurrentIndex(first->RumbleFrequency->findData(30));
    first->ReduceHiss->click();
    first->HissAmount->setValue(21.5);
    ASSERT_EQ(changed.count(), 6);
    const CleanupSettings chosen = make(true, CleanupStrength::Strong, true, 30, true, 21.5);
    EXPECT_EQ(changed.last().at(0).value<CleanupSettings>(), chosen);
    EXPECT_EQ(first->settings(), chosen);
    EXPECT_EQ(storedCleanupSettings(), chosen);

    // The other window's group, made now or shown again, finds the same choices.
    CleanupGroup second(CleanupGroup::Arrangement::Line);
    // A group made directly starts with the defaults; it takes the stored choices only at
    // loadStored(). One made by addTo() has them at once, as checked further down.
    EXPECT_EQ(second.settings(), CleanupSettings{});
    QSignalSpy reloaded(&second, &CleanupGroup::changed);
    second.loadStored();
    EXPECT_EQ(second.settings(), chosen);
    second.loadStored(); // nothing new the second time
    // loadStored() reports a change only when the values shown really change: the first call goes
    // from the defaults to `chosen`, the second finds them equal.
    EXPECT_EQ(reloaded.count(), 1);
    QWidget other;
    EXPECT_EQ(CleanupGroup::addTo(new QVBoxLayout(&other))->settings(), chosen);

    // A dialog shown again shows what another window's group chose meanwhile.
    QWidget hidden;
    CleanupGroup* shownLater = CleanupGroup::addTo(new QVBoxLayout(&hidden));
    CleanupSettings meanwhile = chosen;
    meanwhile.rumbleHz = 10;
    meanwhile.dehiss = false;
    ASSERT_TRUE(storeCleanupSettings(meanwhile));
    // Storing does not reach a group that already exists; it still shows the old choices until its
    // window is shown.
    EXPECT_EQ(shownLater->settings(), chosen);
    hidden.show();
    EXPECT_EQ(shownLater->settings(), meanwhile);
    // Brings the store back in step with `first`, which still shows `chosen`, before its next
    // click.
    ASSERT_TRUE(storeCleanupSettings(chosen));

    // Turning a choice off again is stored as well.
    first->RemoveClicks->click();
    EXPECT_FALSE(storedCleanupSettings().declick);
    // Only the choice goes off; its strength stays stored for the next time it is ticked.
    EXPECT_EQ(storedCleanupSettings().strength, CleanupStrength::Strong);
}

TEST_F(CleanupGroupTest, StoredValuesThatAreNotOursKeepTheDefaults) {
    // One unusable value for each setting: 15 is not among the offered rumble frequencies, for
    // instance, and 99 is above the 30 dB limit. They are all written before the read, so every
    // field has to fall back by itself.
    const std::pair<const char*, const char*> values[] = {
        {"Declick", "yes"}, {"DeclickStrength", "hard"}, {"Rumble", "1"},
        {"RumbleHz", "15"}, {"Dehiss", "true"},          {"HissDb", "99"},
    };
    for (const auto& [key, value] : values)
        ASSERT_FALSE(MRegistry::WriteSetting(QStringLiteral("Brindle\\Wavelot"),
                                             QStringLiteral("Config"), QLatin1String(key),
                                             QLatin1String(value)));
    EXPECT_EQ(storedCleanupSettings(), CleanupSettings{});
    // These overwrite the same key in turn: 2.5 is just below the lowest amount of 3, and the
    // others are no usable numbers, among them a decimal comma. Each must give 12 dB, not the
    // nearest allowed amount.
    for (const char* db : {"2.5", "nan", "12,5", ""}) {
        MRegistry::WriteSetting(QStringLiteral("Brindle\\Wavelot"), QStringLiteral("Config"),
                                QStringLiteral("HissDb"), QLatin1String(db));
        EXPECT_DOUBLE_EQ(storedCleanupSettings().hissDb, 12.0) << db;
    }
}

TEST_F(CleanupGroupTest, ItsLineWrapsOnANarrowWindowAndKeepsEveryControlWhole) {
    QWidget bar;
    auto* rows = new QVBoxLayout(&bar);
    auto* group = new CleanupGroup(CleanupGroup::Arrangement::Line, &bar);
    // A widget added from outside has to wrap along with the group's own controls.
    group->addWidget(new QCheckBox(QStringLiteral("Hear clean-up")));
    rows->addWidget(group);
    const int oneLine = group->sizeHint().width();
    ASSERT_TRUE(group->hasHeightForWidth());
    const int wide = group->heightForWidth(oneLine + 20);
    const int narrow = group->heightForWidth(oneLine / 2);
    // A second line roughly doubles the height, so one and a half times is the mark between them:
    // if one line is 30 pixels high, the narrow form must be higher than 45.
    EXPECT_GT(narrow, wide + wide / 2) << "the line did not wrap";

    // The height is asked for the very width the bar gets, so the wrapped lines have room. The
    // positions checked below exist only once the bar is shown and its events are processed.
    bar.resize(oneLine / 2 + 20, rows->totalHeightForWidth(oneLine / 2 + 20));
    bar.show();
    QCoreApplication::processEvents();
    for (QWidget* w : group->findChildren<QWidget*>()) {
        // findChildren() also goes into the controls, for example to the line edit inside a spin
        // box. Only direct children are placed by the group's own layout, so the rest are passed
        // over.
        if (!w->isVisible() || w->parentWidget() != group)
            continue;
        const QRect r(w->mapTo(group, QPoint()), w->size());
        EXPECT_TRUE(group->rect().contains(r)) << w->metaObject()->className();
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->metaObject()->className();
    }
}

#pragma once

#include "Cleanup.h"

#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLayout;

namespace wavelot {

/// The "Clean-up" group of the editor and the save dialogs: "Remove clicks" with its strength
/// (light, normal, strong), "Remove rumble" with its frequency (10, 20, 30 Hz) and "Reduce hiss"
/// with its amount in dB. It shows and gives a CleanupSettings; a change the user makes is kept
/// with the settings at once (CleanupSettingsStore.h) and reported by changed().
///
/// The group shows the stored choices when it is made by addTo and each time its window is
/// shown, so the editor and the dialogs never disagree on what the next export does.
///
/// Rows: a framed box of three lines, for a dialog. Line: one line after a "Clean-up:" caption,
/// wrapping onto more where the window is narrow, for a window's command bar.
class CleanupGroup : public QWidget {
    Q_OBJECT
public:
    enum class Arrangement { Rows, Line };

    explicit CleanupGroup(Arrangement arrangement = Arrangement::Rows, QWidget* parent = nullptr);
    ~CleanupGroup() override;

    /// Makes a group showing the stored choices and appends it to `layout` (its widget becomes
    /// the parent): the one call a dialog needs.
    static CleanupGroup* addTo(QBoxLayout* layout, Arrangement arrangement = Arrangement::Rows);

    /// What the controls show now (the noise stretch as last set).
    CleanupSettings settings() const;
    /// Shows `settings`; neither stores them nor reports changed().
    void setSettings(const CleanupSettings& settings);
    /// Shows the stored choices (another window may have changed them since); changed() when
    /// they differ from those shown.
    void loadStored();
    /// Appends `widget` (taking it as a child) after the group's own controls, on their line
    /// or below their rows.
    void addWidget(QWidget* widget);

    QCheckBox* RemoveClicks;
    QComboBox* ClickStrength;
    QCheckBox* RemoveRumble;
    QComboBox* RumbleFrequency;
    QCheckBox* ReduceHiss;
    QDoubleSpinBox* HissAmount;

signals:
    /// The choices shown changed: the user changed one (and it is stored now), or the stored
    /// ones that loadStored showed differ from those shown before.
    void changed(const CleanupSettings& settings);

protected:
    /// Each time its window is shown, the group shows the stored choices: the other windows'
    /// groups may have changed them meanwhile.
    void showEvent(QShowEvent* event) override;

private:
    void userChanged();
    void enableValues();

    QLayout* m_items = nullptr; ///< where addWidget puts its widgets
    CleanupSettings m_settings; ///< keeps what the controls do not show (the noise stretch)
    bool m_showing = false;     ///< setSettings is filling the controls
};

} // namespace wavelot

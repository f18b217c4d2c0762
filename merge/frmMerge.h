#pragma once

#include "Forms.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QToolButton;

namespace wavelot {

/// "Merge Audio Files...": the list of sound files to join, in the order added, and the
/// command that joins them into one recording.
class frmMerge : public QWidget, public UnloadHandling {
    Q_OBJECT
public:
    frmMerge();
    ~frmMerge() override;
    void afterCreation() {}

    void CommandAddSong1_Click(); // "Add File"
    void CommandRemove1_Click();  // "Remove File"
    void Button1_Click();         // "Cancel"
    void CommandStart_Click();    // "Merge"
    void CommandUp_Click();       // "Move Up"
    void CommandDown_Click();     // "Move Down"

    QGroupBox* Frame1;
    QListWidget* List1;
    QToolButton* CommandAddSong1;
    QToolButton* CommandRemove1;
    QToolButton* Button1;
    QToolButton* CommandStart;
    QToolButton* CommandUp;
    QToolButton* CommandDown;
    /// "Find the tracks of the merged recording": the joined sound is listed by the automatic
    /// detection instead of as one "Merged Track".
    QCheckBox* CheckFindTracks;

signals:
    /// "Cancel" was pressed: the dialog goes without a merge having been started.
    void cancelled();

private:
    /// "Merge" is offered only while the list holds a file.
    void updateMergeButton();
    /// Moves the chosen entry `by` places (-1 up, +1 down), keeping it chosen.
    void moveChosen(int by);
};

} // namespace wavelot

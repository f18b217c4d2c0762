// The main window's merge command.
#include "frmTrackListing.h"

#include "WavelotApp.h"
#include "frmMerge.h"

namespace wavelot {

void frmTrackListing::mnuMergeFiles_Click() {
    if (!confirmReload())
        return;
    const std::optional<SharedState> before = takeStateBeforeOpen();
    sharedState().startOverReset(true);
    applyOptionsForLoad();
    frmMerge& dialog = forms().frmMerge();
    // "Cancel": the merge that was never started changes nothing, so the listed side keeps
    // its titles, its folder and its own way of being saved (not as one merged track). A merge
    // once started has hidden the dialog instead; the program's end unloads it with everything
    // else, with nothing to give back (and no registry left to give it back to).
    disconnect(m_mergeCancelled);
    if (before)
        m_mergeCancelled = connect(&dialog, &frmMerge::cancelled, this,
                                   [before = *before] { restoreStateBeforeOpen(before); });
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace wavelot

// The main window's merge command.
#include "frmTrackListing.h"

#include "WavelotApp.h"
#include "frmMerge.h"

namespace wavelot {

void frmTrackListing::mnuMergeFiles_Click() {
    if (!confirmReload())
        return;
    sharedState().startOverReset(true);
    applyOptionsForLoad();
    frmMerge& dialog = forms().frmMerge();
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

} // namespace wavelot

// The main window's commands that open the track name editor.
#include "frmTrackListing.h"

#include "WavelotApp.h"
#include "frmEditTracks.h"

namespace wavelot {

void frmTrackListing::Button8_Click() {
    mnuPasteTrackNames_Click();
}

void frmTrackListing::mnuPasteTrackNames_Click() {
    // The flag is set after the show request and before the editor's activation handling
    // runs, so that first activation already fills the box from the clipboard.
    forms().frmEditTracks().showEditor();
    sharedState().TrackNamesPasted = FlagSet;
}

void frmTrackListing::mnuEditNames_Click() {
    forms().frmEditTracks().showEditor();
    sharedState().TrackNamesPasted = FlagClear;
}

} // namespace wavelot

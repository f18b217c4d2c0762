#include "ExportRunGuard.h"

#include "ActiveSoundEditor.h"
#include "WavelotApp.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmTrackListing.h"

#include <QApplication>

#include <algorithm>
#include <iterator>

namespace wavelot {

ExportRunGuard::ExportRunGuard(ActiveSoundEditor& engine) : m_engine(&engine) {
    if (frmTrackListing* listing = forms().find<frmTrackListing>())
        listing->setCommandsEnabled(false);
    // The editor, the player, the options and any other window of the program that is up;
    // the progress pop-up, still up from a load perhaps, stays live for its Cancel.
    const QWidget* live[] = {forms().find<frmTrackListing>(), forms().find<frmStatus>()};
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->isEnabled() &&
            std::find(std::begin(live), std::end(live), w) == std::end(live)) {
            w->setEnabled(false);
            m_disabled << w;
        }
    }
    if (frmMain* editor = forms().find<frmMain>())
        editor->setExportRun(true);
    engine.SetUserInputDuringExport(true);
}

ExportRunGuard::~ExportRunGuard() {
    if (m_engine)
        m_engine->SetUserInputDuringExport(false);
    if (frmMain* editor = forms().find<frmMain>())
        editor->setExportRun(false);
    for (const QPointer<QWidget>& w : m_disabled)
        if (w)
            w->setEnabled(true);
    if (frmTrackListing* listing = forms().find<frmTrackListing>())
        listing->setCommandsEnabled(true);
}

} // namespace wavelot

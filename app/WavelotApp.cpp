#include "WavelotApp.h"

#include "QuitOnSignals.h"
#include "WindowPlacement.h"
#include "frmMain.h"
#include "frmTrackListing.h"

#include <QtGlobal>

namespace wavelot {

namespace {
WavelotApp* g_app = nullptr;
}

WavelotApp::WavelotApp() {
    Q_ASSERT(!g_app);
    g_app = this;
}

WavelotApp::~WavelotApp() {
    g_app = nullptr;
}

void WavelotApp::start() {
    frmTrackListing& main = m_forms.frmTrackListing();
    centreOnScreen(main);
    main.show();
    // A signal abandons a running export at once, then the program ends as "Exit" ends it.
    m_quitOnSignals = std::make_unique<QuitOnSignals>([this](int) {
        if (frmMain* editor = m_forms.find<frmMain>())
            editor->requestStop();
        if (frmTrackListing* listing = m_forms.find<frmTrackListing>())
            listing->mnuExit_Click();
    });
}

SharedState& sharedState() {
    Q_ASSERT(g_app);
    return g_app->state();
}

Forms& forms() {
    Q_ASSERT(g_app);
    return g_app->windows();
}

} // namespace wavelot

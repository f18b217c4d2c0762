#include "WavelotApp.h"

#include "WindowPlacement.h"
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

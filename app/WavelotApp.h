#pragma once

#include "Forms.h"
#include "SharedState.h"

#include <memory>

namespace wavelot {

/// The running program: the shared state and the window registry. One instance at a time;
/// forms() and sharedState() reach the current one.
class WavelotApp {
public:
    WavelotApp();
    ~WavelotApp();
    WavelotApp(const WavelotApp&) = delete;
    WavelotApp& operator=(const WavelotApp&) = delete;

    SharedState& state() { return m_state; }
    Forms& windows() { return m_forms; }

    /// Creates the main window (its start-up creates the editor and applies the settings) and
    /// shows it. From then on SIGINT and SIGTERM end the program as "Exit" does.
    void start();

private:
    SharedState m_state;
    Forms m_forms;
    std::unique_ptr<class QuitOnSignals> m_quitOnSignals;
};

SharedState& sharedState();

} // namespace wavelot

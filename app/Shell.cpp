#include "Shell.h"

#include <QtGlobal>

namespace wavelot {

namespace {
Shell* g_shell = nullptr;
}

Shell& shell() {
    Q_ASSERT_X(g_shell, "shell()", "no shell installed");
    return *g_shell;
}

Shell* setShell(Shell* s) {
    Shell* previous = g_shell;
    g_shell = s;
    return previous;
}

} // namespace wavelot

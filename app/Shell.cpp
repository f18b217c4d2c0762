/*
 * Holds the installed shell and wraps its open and folder dialogs: a remembered folder goes in as
 * the starting place, and the answer is recorded for next time.
 */
#include "Shell.h"

#include <QtGlobal>

#include <utility>

namespace wavelot {

namespace {
Shell* g_shell = nullptr;
}

QString Shell::chooseOpenFile(const QString& title, const QString& initialPath,
                              const QString& filter, ChooserKind kind) {
    // The exchange empties the pending file, so it answers one call only; choosers of another kind
    // leave it waiting.
    if (kind == ChooserKind::SoundFile && !m_pendingSoundFile.isEmpty())
        return std::exchange(m_pendingSoundFile, QString());
    const QString chosen =
        openFileDialog(title, initialPath.isEmpty() ? rememberedFolder(kind) : initialPath, filter);
    rememberChosen(kind, chosen);
    return chosen;
}

QString Shell::chooseFolder(const QString& title) {
    const QString chosen = folderDialog(title, rememberedFolder(ChooserKind::ExportFolder));
    rememberChosen(ChooserKind::ExportFolder, chosen);
    return chosen;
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

#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace wavelot {

class ActiveSoundEditor;

/// Holds the program still while an export run works, from its start to its end: the main
/// window's commands that change the table, the lines, the settings or the loaded sound are
/// greyed, the other windows that are open are disabled, and the engine lets user input
/// through while it writes, so that Escape, the progress pop-up's Cancel and "Exit" act at
/// once. Everything is given back when the guard goes.
class ExportRunGuard {
public:
    explicit ExportRunGuard(ActiveSoundEditor& engine);
    ~ExportRunGuard();
    ExportRunGuard(const ExportRunGuard&) = delete;
    ExportRunGuard& operator=(const ExportRunGuard&) = delete;

private:
    QPointer<ActiveSoundEditor> m_engine;
    QList<QPointer<QWidget>> m_disabled;
};

} // namespace wavelot

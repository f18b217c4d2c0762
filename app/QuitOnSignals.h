#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace wavelot {

/// SIGINT and SIGTERM (Ctrl-C in the terminal that started the program, the session ending)
/// end the program the way "Exit" does, on the user-interface thread: a running export is
/// abandoned at once, so no half-written track is left under its name, and the windows
/// close. The signal only wakes the event loop; `quit` does the work, with the signal's
/// number.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(std::function<void(int signal)> quit);
    ~QuitOnSignals() override;

private:
    std::function<void(int)> m_quit;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace wavelot

#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace wavelot {

class frmTrackListing;
class frmMain;
class frmOptions;
class frmTracks;
class frmStatus;
class frnAbout;
class frmWAV_Export;
class frmMP3_Export;
class frmACMCodecs;
class frmEditTracks;
class frmMerge;
class frmRemoveLine;
class frmHelp;
class frmPlayer;
class frmRecord;

/// A window's own unload handling, run when the registry unloads it.
class UnloadHandling {
public:
    virtual ~UnloadHandling() = default;
    virtual void Form_Unload() {}
};

/// The program's windows, each created hidden on first use and remembered in the order of
/// creation. Windows reach each other through here, so their headers need not include each
/// other. Unloading deletes a window later (never under a running handler) and forgets it, so
/// the next use creates it afresh.
class Forms {
public:
    Forms();
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    class frmTrackListing& frmTrackListing();
    class frmMain& frmMain();
    class frmOptions& frmOptions();
    class frmTracks& frmTracks();
    class frmStatus& frmStatus();
    class frnAbout& frnAbout();
    class frmWAV_Export& frmWAV_Export();
    class frmMP3_Export& frmMP3_Export();
    class frmACMCodecs& frmACMCodecs();
    class frmEditTracks& frmEditTracks();
    class frmMerge& frmMerge();
    class frmRemoveLine& frmRemoveLine();
    class frmHelp& frmHelp();
    class frmPlayer& frmPlayer();
    class frmRecord& frmRecord();

    bool isLoaded(const QWidget* window) const;
    template <class W> bool isLoaded() const { return find<W>() != nullptr; }
    template <class W> W* find() const {
        for (const Entry& e : m_entries)
            if (auto* w = qobject_cast<W*>(e.window.data()))
                return w;
        return nullptr;
    }

    /// Unloads one window: its unload handling, then it is hidden and deleted later.
    void unload(QWidget* window);
    /// Unloads every window in the order of creation, then ends the program (quitHandler).
    void unloadallforms();
    /// Unloads every window but `except`, the most recently created first.
    void unloadOthersNewestFirst(QWidget* except);
    /// What ending the program means; the application quits its event loop, tests record it.
    void setQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }
    bool unloadingAll() const { return m_unloadingAll; }

    /// While a hold lasts, unloaded windows are hidden and forgotten at once but deleted only
    /// after the last hold ends: a long run (an export, whose engine waits in an event loop)
    /// still has them on its stack when the program is closed meanwhile.
    class DeletionHold {
    public:
        explicit DeletionHold(Forms& forms);
        ~DeletionHold();
        DeletionHold(const DeletionHold&) = delete;
        DeletionHold& operator=(const DeletionHold&) = delete;

    private:
        Forms& m_forms;
    };

private:
    struct Entry {
        QPointer<QWidget> window;
        UnloadHandling* unload = nullptr;
        bool unloading = false;
    };
    template <class W> W& get();
    void forget(QWidget* window);

    std::vector<Entry> m_entries;
    std::function<void()> m_quit;
    bool m_unloadingAll = false;
    int m_deletionHolds = 0;
    std::vector<QPointer<QWidget>> m_heldForDeletion; ///< unloaded under a hold, not yet deleted
};

/// The registry of the running program.
Forms& forms();

} // namespace wavelot

/*
 * Keeps the program's windows in a registry: the accessors go through get(), which finds a window
 * by its type or creates it and appends it to m_entries, so the vector's order is the order of
 * creation. unload() takes a window out in fixed steps: its own Form_Unload(), hiding, forgetting,
 * then deletion through the event loop, which a DeletionHold puts off until the last hold ends.
 * Both bulk unloads go through unload(), and unloadallforms() finishes with the quit handler.
 */
#include "Forms.h"

#include "frmACMCodecs.h"
#include "frmEditTracks.h"
#include "frmHelp.h"
#include "frmMP3_Export.h"
#include "frmMain.h"
#include "frmMerge.h"
#include "frmOptions.h"
#include "frmPlayer.h"
#include "frmRecord.h"
#include "frmRemoveLine.h"
#include "frmStatus.h"
#include "frmTrackListing.h"
#include "frmTracks.h"
#include "frmWAV_Export.h"
#include "frnAbout.h"

#include <QCoreApplication>

#include <algorithm>

namespace wavelot {

Forms::Forms() : m_quit([] { QCoreApplication::exit(0); }) {}

Forms::~Forms() {
    // Newest first, so a window never outlives one it was created after.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        delete it->window.data();
    for (const QPointer<QWidget>& w : m_heldForDeletion)
        delete w.data();
}

Forms::DeletionHold::DeletionHold(Forms& forms) : m_forms(forms) {
    ++m_forms.m_deletionHolds;
}

// Holds are counted, so they can overlap: with two alive, the end of the first takes the count
// from 2 to 1 and deletes nothing.
Forms::DeletionHold::~DeletionHold() {
    if (--m_forms.m_deletionHolds > 0)
        return;
    // Still remembered: when the program ends before the event loop deletes them, the
    // registry's end does.
    auto& held = m_forms.m_heldForDeletion;
    // A window destroyed in the meantime has left a null QPointer; these are dropped first because
    // the loop dereferences each one.
    held.erase(std::remove(held.begin(), held.end(), nullptr), held.end());
    for (const QPointer<QWidget>& w : held)
        w->deleteLater();
}

template <class W> W& Forms::get() {
    if (W* w = find<W>())
        return *w;
    auto* w = new W();
    w->hide();
    // Registered before afterCreation() runs, so a call from there to this window's accessor finds
    // it instead of creating a second one.
    m_entries.push_back({w, w, false});
    w->afterCreation();
    return *w;
}

class frmTrackListing& Forms::frmTrackListing() {
    return get<class frmTrackListing>();
}
class frmMain& Forms::frmMain() {
    return get<class frmMain>();
}
class frmOptions& Forms::frmOptions() {
    return get<class frmOptions>();
}
class frmTracks& Forms::frmTracks() {
    return get<class frmTracks>();
}
class frmStatus& Forms::frmStatus() {
    return get<class frmStatus>();
}
class frnAbout& Forms::frnAbout() {
    return get<class frnAbout>();
}
class frmWAV_Export& Forms::frmWAV_Export() {
    return get<class frmWAV_Export>();
}
class frmMP3_Export& Forms::frmMP3_Export() {
    return get<class frmMP3_Export>();
}
class frmACMCodecs& Forms::frmACMCodecs() {
    return get<class frmACMCodecs>();
}
class frmEditTracks& Forms::frmEditTracks() {
    return get<class frmEditTracks>();
}
class frmMerge& Forms::frmMerge() {
    return get<class frmMerge>();
}

class frmRemoveLine& Forms::frmRemoveLine() {
    return get<class frmRemoveLine>();
}
class frmHelp& Forms::frmHelp() {
    return get<class frmHelp>();
}
class frmPlayer& Forms::frmPlayer() {
    return get<class frmPlayer>();
}
class frmRecord& Forms::frmRecord() {
    return get<class frmRecord>();
}

bool Forms::isLoaded(const QWidget* window) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [window](const Entry& e) { return e.window == window; });
}

void Forms::forget(QWidget* window) {
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(),
                                   [window](const Entry& e) { return e.window == window; }),
                    m_entries.end());
}

void Forms::unload(QWidget* window) {
    auto it = std::find_if(m_entries.begin(), m_entries.end(),
                           [window](const Entry& e) { return e.window == window; });
    if (it == m_entries.end() || it->unloading)
        return;
    // Marked while still listed, so a Form_Unload() that unloads its own window again returns at
    // the check above instead of recursing.
    it->unloading = true;
    UnloadHandling* handling = it->unload;
    handling->Form_Unload(); // may unload other windows: `it` is not used after this
    window->hide();
    forget(window);
    if (m_deletionHolds > 0)
        m_heldForDeletion.emplace_back(window);
    else
        window->deleteLater();
}

void Forms::unloadallforms() {
    if (m_unloadingAll)
        return;
    m_unloadingAll = true;
    // Searches from the start each time, since an unload may add or remove entries. When those
    // left are all being unloaded further up the call stack or already destroyed, the loop stops
    // rather than spin.
    while (!m_entries.empty()) {
        QWidget* first = nullptr;
        for (const Entry& e : m_entries) {
            if (!e.unloading && e.window) {
                first = e.window;
                break;
            }
        }
        if (!first)
            break;
        unload(first);
    }
    m_unloadingAll = false;
    if (m_quit)
        m_quit();
}

void Forms::unloadOthersNewestFirst(QWidget* except) {
    // Copied first because each unload changes m_entries. A window deleted meanwhile reads as
    // null, and one already forgotten makes unload() return at once.
    std::vector<QPointer<QWidget>> others;
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        if (it->window != except && !it->unloading)
            others.push_back(it->window);
    for (const QPointer<QWidget>& w : others)
        if (w)
            unload(w);
}

} // namespace wavelot

#pragma once

#include "Cleanup.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace wavelot {

/// The command line's clean-up: the settings the options ask for, and whether the clicks found
/// are to be listed.
struct CleanupOptions {
    CleanupSettings settings;
    bool listClicks = false; ///< --list-clicks
    QString firstOption;     ///< the first of --declick, --rumble and --dehiss given
};

/// Reads one clean-up option at args[i] (and its value, moving i on): --declick [light|normal|
/// strong] (normal when no strength word follows), --rumble HZ (10, 20 or 30), --dehiss DB (3 to
/// 30) and --list-clicks. False when args[i] is none of them; `error` is set for a bad value.
bool parseCleanupOption(const QStringList& args, int& i, CleanupOptions& options, QString& error);

/// Checks the clean-up options against the rest once all are read (`exporting`: --export was
/// given); an error text, or empty. The clean-up changes the written tracks, so it needs
/// --export; --list-clicks prints the clicks instead of the tracks, so it takes no --export,
/// and of the clean-up only --declick's strength, which decides the clicks it lists.
QString checkCleanupOptions(const CleanupOptions& options, bool exporting);

/// The usage lines of the clean-up options.
const char* cleanupUsage();

/// The strength a word names ("light", "normal", "strong"); false for any other word.
bool cleanupStrengthFromName(const QString& word, CleanupStrength& strength);

/// The click list as --list-clicks prints it: one line per click, its onset in whole ms from the
/// start of the recording (rounded down, so the time never runs ahead of the click), a tab, and
/// its peak in dBFS with one decimal.
QString clickListText(const std::vector<ClickMark>& clicks, int sampleRate);

/// Finds the clicks of the whole recording at `strength` (on every core, waiting for the answer)
/// and gives them as clickListText does: what --list-clicks prints.
QString findClickList(const SampleStore& sound, CleanupStrength strength);

} // namespace wavelot

#pragma once

#include "Cleanup.h"

namespace wavelot {

/// The clean-up choices kept with the program's settings (beside SR, ST and VR, under
/// "Brindle\Wavelot", section "Config"): "Declick", "DeclickStrength", "Rumble", "RumbleHz",
/// "Dehiss" and "HissDb". The editor and the save dialogs share them, so a choice made in one
/// is found in the other and at the next start.
///
/// A value that is missing, cannot be read or holds something else than what is written here
/// keeps its default. The noise stretch belongs to one recording and is not kept.
CleanupSettings storedCleanupSettings();
/// Keeps `settings`; false when the store could not be written (the values stay as they were).
bool storeCleanupSettings(const CleanupSettings& settings);

} // namespace wavelot

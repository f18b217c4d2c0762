#include "SoundJobs.h"

#include "ErrorCodes.h"

namespace wavelot {

int SoundJobs::load(const QString&) { return ErrNotSupportedYet; }
int SoundJobs::detectSilence(int, int) { return ErrNoSound; }

} // namespace wavelot

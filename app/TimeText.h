#pragma once

#include <QString>

#include <cstdint>

namespace wavelot {

/// Time text mm:ss:cc of a number of milliseconds: hundredths rounded half up, each field at
/// least two digits, minutes unlimited; floor throughout, so negative values borrow from the
/// minutes (-500 gives -1:59:50).
QString ConvertMillisecondsToTime(int32_t milliseconds);

} // namespace wavelot

#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace wavelot {

/// A time in a take as the recording window shows it: "04:12.300" (minutes unlimited, so
/// a two-hour tape reads "125:03.050"); negative times read as 0.
QString takeTimeText(int64_t ms);

/// The elapsed time of a take, to the second: "04:12", "125:03".
QString elapsedText(int64_t ms);

/// A file's size: "0 bytes", "812 KB", "12.4 MB", "1.27 GB" (powers of 1000, as file managers
/// show them).
QString fileSizeText(int64_t bytes);

/// The dropouts of a take for the window's status line, at their times in the take: "No dropouts",
/// "1 dropout, at 04:12.300", "2 dropouts, at 04:12.300 and 11:03.050", "3 dropouts, at 00:01.000,
/// 00:02.000 and 00:03.000". Past MaxListedDropouts only the first ones are listed, then how
/// many more there were.
QString dropoutStatusText(const std::vector<int64_t>& atMs);
constexpr int MaxListedDropouts = 5;

} // namespace wavelot

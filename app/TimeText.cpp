/*
 * Splits a millisecond count into minutes, seconds and hundredths by floor division in double and
 * pads each field to two digits.
 */
#include "TimeText.h"

#include <cmath>

namespace wavelot {

namespace {
QString twoDigits(double v) {
    QString s = QString::number(static_cast<qint64>(v));
    if (s.size() < 2)
        s.prepend(QLatin1Char('0'));
    return s;
}
} // namespace

QString ConvertMillisecondsToTime(int32_t milliseconds) {
    // 1995 gives 199.5 + 0.5, so c is 200 and the text is 00:02:00.
    const double c = std::floor(double(milliseconds) / 10.0 + 0.5);
    const double minutes = std::floor(c / 6000.0);
    const double r = c - minutes * 6000.0;
    const double seconds = std::floor(r / 100.0);
    const double hundredths = r - seconds * 100.0;
    return twoDigits(minutes) + QLatin1Char(':') + twoDigits(seconds) + QLatin1Char(':') +
           twoDigits(hundredths);
}

} // namespace wavelot

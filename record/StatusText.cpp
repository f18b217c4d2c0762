/*
 * Turns the numbers of a take into the texts the recording window shows: times, file size and the
 * list of dropouts. The functions keep no state, and negative times and sizes are raised to 0
 * before formatting.
 */
#include "StatusText.h"

#include <QStringList>

#include <algorithm>

namespace wavelot {

QString takeTimeText(int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    // Two digits is a minimum width, so longer takes simply grow. 252300 ms gives 4 minutes, 252 %
    // 60 = 12 seconds and 300 ms: "04:12.300".
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString elapsedText(int64_t ms) {
    ms = std::max<int64_t>(ms, 0);
    return QStringLiteral("%1:%2")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'));
}

QString fileSizeText(int64_t bytes) {
    bytes = std::max<int64_t>(bytes, 0);
    if (bytes < 1000)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    // Whole kilobytes, rounded down: 1999 bytes reads "1 KB".
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg(bytes / 1000);
    if (bytes < 1000LL * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 2);
}

QString dropoutStatusText(const std::vector<int64_t>& atMs) {
    const auto n = qsizetype(atMs.size());
    if (n == 0)
        return QStringLiteral("No dropouts");
    QStringList times;
    const qsizetype listed = std::min<qsizetype>(n, MaxListedDropouts);
    for (qsizetype i = 0; i < listed; ++i)
        times << takeTimeText(atMs[size_t(i)]);
    QString list;
    // With 7 dropouts, five times are listed, followed by "and 2 more".
    if (listed < n) {
        list = times.join(QStringLiteral(", ")) + QStringLiteral(" and %1 more").arg(n - listed);
    } else if (n == 1) {
        list = times.front();
    } else {
        // takeLast also removes the time from the list, so the join covers just the ones before
        // "and".
        const QString last = times.takeLast();
        list = times.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    }
    return QStringLiteral("%1 %2, at %3")
        .arg(n)
        .arg(n == 1 ? QStringLiteral("dropout") : QStringLiteral("dropouts"), list);
}

} // namespace wavelot

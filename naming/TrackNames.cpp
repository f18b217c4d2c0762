#include "TrackNames.h"

#include "TrackTable.h"

#include <vector>

namespace wavelot {

QStringList splitNameLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\n'))
            continue;
        const bool crlf = i > start && text.at(i - 1) == QLatin1Char('\r');
        lines << text.mid(start, (crlf ? i - 1 : i) - start);
        start = i + 1;
    }
    lines << text.mid(start);
    return lines;
}

QString textForNameBox(const QString& clipboardText) {
    QString text = clipboardText;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.remove(QLatin1Char('\r'));
    return text;
}

namespace {

bool printable(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return false;
    default:
        // A surrogate half without its partner is no character at all.
        return !QChar::isSurrogate(c);
    }
}

} // namespace

QString TrimToPrintable(const QString& text) {
    // Whole code points, so a letter outside the Basic Multilingual Plane counts as one.
    const QList<uint> points = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = points.size();
    while (first < last && !printable(points[first]))
        ++first;
    while (last > first && !printable(points[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()) + first,
                             last - first);
}

QStringList nameLines(const QString& text) {
    QStringList lines = splitNameLines(text);
    if (lines.size() > 1 && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

int applyTrackNames(const QString& text, TrackTable& table) {
    const QStringList names = nameLines(text);
    std::vector<int> ticked;
    for (int k = 1; k <= table.count(); ++k)
        if (table.row(k).checked)
            ticked.push_back(k);
    // A list of the tracks that are saved, with the unticked lead-in and run-out rows left out
    // of it, names just those rows.
    if (!ticked.empty() && int(ticked.size()) < table.count() &&
        names.size() == qsizetype(ticked.size())) {
        for (std::size_t n = 0; n < ticked.size(); ++n)
            table.setTitle(ticked[n], TrimToPrintable(names[qsizetype(n)]));
        return int(ticked.size());
    }
    int named = 0;
    for (int k = 1; k <= table.count(); ++k) {
        if (k > names.size())
            break;
        table.setTitle(k, TrimToPrintable(names[k - 1]));
        ++named;
    }
    return named;
}

} // namespace wavelot

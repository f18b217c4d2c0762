/*
 * Converts file names between raw bytes and QString so that each byte string comes back unchanged.
 * pathFromNative() reads one valid UTF-8 sequence at a time and turns a byte that fits none into a
 * lone low surrogate; nativePath() reverses both. The round trip depends on utf8Sequence() being
 * strict: a sequence it accepts must be exactly what appendUtf8() would write for that code point.
 */
#include "NativePath.h"

namespace wavelot {
namespace {

constexpr char16_t EscapeBase = 0xDC00; // U+DC80..U+DCFF stand for the bytes 0x80..0xFF

/// The length of the valid UTF-8 sequence at `at` (1 to 4) and its code point; 0 when the
/// byte there starts no valid sequence.
int utf8Sequence(const QByteArray& bytes, qsizetype at, char32_t& cp) {
    // The cast matters: a plain char may be signed, and 0xE9 would then compare as a negative
    // number.
    const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char b0 = byte(at);
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    int n = 0;
    // The smallest code point that needs n bytes. C0 AF would decode to 0x2F, below 0x80, and is
    // refused; if accepted, it would go back as the single byte 2F.
    char32_t lowest = 0;
    if ((b0 & 0xE0) == 0xC0) {
        n = 2;
        cp = b0 & 0x1F;
        lowest = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        n = 3;
        cp = b0 & 0x0F;
        lowest = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        n = 4;
        cp = b0 & 0x07;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the name is invalid, so its bytes are escaped one by one.
    if (at + n > bytes.size())
        return 0;
    for (int i = 1; i < n; ++i) {
        const unsigned char b = byte(at + i);
        if ((b & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0; // overlong, out of range, or a surrogate
    return n;
}

void appendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out.append(char(cp));
    } else if (cp < 0x800) {
        out.append(char(0xC0 | (cp >> 6)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.append(char(0xE0 | (cp >> 12)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    } else {
        out.append(char(0xF0 | (cp >> 18)));
        out.append(char(0x80 | ((cp >> 12) & 0x3F)));
        out.append(char(0x80 | ((cp >> 6) & 0x3F)));
        out.append(char(0x80 | (cp & 0x3F)));
    }
}

} // namespace

QString pathFromNative(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t cp = 0;
        if (const int n = utf8Sequence(bytes, at, cp); n > 0) {
            out.append(QString::fromUcs4(&cp, 1));
            at += n;
        } else {
            // Byte 0xE9 becomes U+DCE9. Only this one byte is consumed, so a valid sequence right
            // after it is still recognised.
            out.append(QChar(char16_t(EscapeBase + static_cast<unsigned char>(bytes[at]))));
            ++at;
        }
    }
    return out;
}

QByteArray nativePath(const QString& path) {
    QByteArray out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t c = path[i].unicode();
        // Pairs must be tested before escapes, because the low half of a real pair can lie in the
        // escape range: U+10080 is D800 DC80, and its DC80 is no escaped byte.
        if (QChar::isHighSurrogate(c) && i + 1 < path.size() &&
            QChar::isLowSurrogate(path[i + 1].unicode())) {
            appendUtf8(out, QChar::surrogateToUcs4(c, path[i + 1].unicode()));
            ++i;
        } else if (c >= EscapeBase + 0x80 && c <= EscapeBase + 0xFF) {
            out.append(char(c - EscapeBase));
        } else if (QChar::isSurrogate(c)) {
            appendUtf8(out, 0xFFFD); // half a pair stands for nothing: as QString::toUtf8
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

} // namespace wavelot

#pragma once

#include <QByteArray>
#include <QString>

namespace wavelot {

// File names on Linux are bytes, usually but not always UTF-8 (an old disk, a name copied
// from another system: "Caf\xe9.wav"). The program holds names as QString; these two turn
// bytes into a name and back without losing any byte. Valid UTF-8 becomes its text; each
// byte outside valid UTF-8 becomes the character U+DC80 + byte, which no valid UTF-8 name
// holds, and goes back to that same byte.

QString pathFromNative(const QByteArray& bytes);
QByteArray nativePath(const QString& path);

} // namespace wavelot

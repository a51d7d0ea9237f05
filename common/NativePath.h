#pragma once

#include <QByteArray>
#include <QString>

// File names on Linux are bytes, not text: a folder may be called "caf\xE9" (Latin-1), which is
// not UTF-8. QFile::decodeName turns such bytes into U+FFFD and QFile::encodeName cannot bring
// them back, so a path read from a directory and then used again would name another file.
//
// These helpers carry a path through a QString without losing a byte: valid UTF-8 is decoded as
// usual and every byte that is not part of valid UTF-8 becomes the lone surrogate U+DC00 + byte
// (never produced by valid text), which `encode` turns back into that byte. Only `display`
// replaces them, for text a person reads.
namespace NativePath {

QString decode(const QByteArray &bytes);
QByteArray encode(const QString &path);
// The path as text to show: every escaped byte becomes U+FFFD.
QString display(const QString &path);

} // namespace NativePath

#pragma once

#include <QByteArray>

// A file name split into its base and its extension, the bytes after the last dot. A leading
// dot (".profile") or a trailing one ("notes.") starts no extension: such names are all base.
// Names are bytes, as the file system has them.
namespace FileName {

struct Parts {
    QByteArray base;
    QByteArray extension; // without the dot; empty when there is none
};

inline Parts split(const QByteArray &name)
{
    const qsizetype dot = name.lastIndexOf('.');
    if (dot <= 0 || dot == name.size() - 1)
        return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

} // namespace FileName

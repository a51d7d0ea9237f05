#pragma once

#include <QString>

// A file name split into its base and its extension, the text after the last dot. A leading
// dot (".profile") or a trailing one ("notes.") starts no extension: such names are all base.
namespace FileName {

struct Parts {
    QString base;
    QString extension; // without the dot; empty when there is none
};

inline Parts split(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {name, {}};
    return {name.left(dot), name.mid(dot + 1)};
}

} // namespace FileName

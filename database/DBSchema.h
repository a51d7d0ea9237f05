#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>

// The tables of one connection with their columns in server order, for completion.
struct DBSchema {
    QMap<QString, QStringList> tables;
    bool operator==(const DBSchema &) const = default;
};

Q_DECLARE_METATYPE(DBSchema)

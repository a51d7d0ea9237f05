#pragma once

#include <QString>

namespace PostgresTypeNames {

// The upper-case SQL name of a built-in type ("BYTEA", "_INT4"), else "UNKNOWN <oid>".
QString name(unsigned oid);

} // namespace PostgresTypeNames

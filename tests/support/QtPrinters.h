#pragma once

#include <QString>

#include <ostream>

// Readable failure messages for texts. The test build includes this header in every test file,
// so all of them print a QString the same way.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

#pragma once

#include <QString>

#include <ostream>

// Readable failure messages for texts. Declared in one header that every test includes (through
// TempHome.h), so every test file prints a QString the same way.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

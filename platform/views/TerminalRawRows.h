#pragma once

#include <string>

struct VTermScreen;

// Rows of libvterm's screen read where libvterm keeps their cells, for taking them into the
// history at the rate a program prints them.
namespace TerminalRawRows {

// The UTF-8 text of a row of the primary screen whose cells all hold one narrow character (or are
// unwritten at its end) in the default look, and the number of those characters; -1 for any other
// row, and wherever libvterm's cells cannot be read directly. `rows` and `columns` are the size
// the terminal gave libvterm; `reverseScreen` whether the screen is reversed (DECSCNM).
int plainRow(VTermScreen *screen, int rows, int columns, int row, bool reverseScreen, std::string &text);

} // namespace TerminalRawRows

#pragma once

#include <string>

struct VTermState;

// The pen of libvterm's state (the attributes and colours the next characters are written
// with) as SGR parameters.
namespace TerminalPen {

// As xterm reports its pen (DECRQSS m): "0", then each attribute that is on, then the colours,
// in xterm's order and notation. Faint and concealed text are the caller's to say (libvterm
// keeps neither).
std::string report(VTermState *state, bool faint, bool concealed);

// Parameters that set the pen again, "0" first (faint and concealed left out).
std::string restoring(VTermState *state);

} // namespace TerminalPen

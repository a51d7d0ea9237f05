#pragma once

#include <QByteArray>

// The locale name given to child programs that must speak UTF-8 (git, the login shell):
// "en_US.UTF-8" when this system has it, else "C.UTF-8", which every glibc system has.
namespace Utf8Locale {
QByteArray name();
}

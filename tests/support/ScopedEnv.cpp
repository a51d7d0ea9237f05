/*
 * Saves each variable's prior state on its first change through set or unset, and the destructor
 * restores every saved one.
 */
#include "ScopedEnv.h"

#include <QtGlobal>

ScopedEnv::~ScopedEnv()
{
    for (const auto &[name, saved] : m_saved) {
        // A variable absent at first is removed again, not set to an empty value.
        if (saved.wasSet)
            qputenv(name.constData(), saved.value);
        else
            qunsetenv(name.constData());
    }
}

void ScopedEnv::remember(const char *name)
{
    // Only the value from before the first change counts.
    m_saved.try_emplace(QByteArray(name), Saved{qEnvironmentVariableIsSet(name), qgetenv(name)});
}

ScopedEnv &ScopedEnv::set(const char *name, const QByteArray &value)
{
    remember(name);
    qputenv(name, value);
    return *this;
}

ScopedEnv &ScopedEnv::unset(const char *name)
{
    remember(name);
    qunsetenv(name);
    return *this;
}

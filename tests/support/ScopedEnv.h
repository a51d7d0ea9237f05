#pragma once

#include <QByteArray>

#include <map>

// Changes environment variables for as long as it lives and puts back what was there before:
// the old value, or no variable at all. Tests that set variables for one case must not leave
// them behind for the tests that run after them in the same process.
class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

    ScopedEnv &set(const char *name, const QByteArray &value);
    ScopedEnv &unset(const char *name);

private:
    void remember(const char *name);

    struct Saved {
        bool wasSet = false;
        QByteArray value;
    };
    std::map<QByteArray, Saved> m_saved;
};

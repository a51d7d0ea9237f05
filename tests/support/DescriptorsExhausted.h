#pragma once

#include <vector>

#include <sys/resource.h>

// Leaves this process without a free file descriptor for as long as it lives (or until
// release()): the soft limit comes down close to the descriptors in use and the rest are
// taken, so the next open, socket or accept fails with EMFILE, root included.
class DescriptorsExhausted {
public:
    DescriptorsExhausted();
    ~DescriptorsExhausted();
    DescriptorsExhausted(const DescriptorsExhausted &) = delete;
    DescriptorsExhausted &operator=(const DescriptorsExhausted &) = delete;

    // Frees one descriptor, for the test's own next one.
    void spareOne();
    // Gives every descriptor back and restores the limit.
    void release();

private:
    rlimit m_saved{};
    bool m_lowered = false;
    std::vector<int> m_fillers;
};

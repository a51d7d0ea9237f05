/*
 * Caps the descriptor soft limit near the lowest free number, then fills it with stdin duplicates;
 * release() closes them and puts the saved limit back.
 */
#include "DescriptorsExhausted.h"

#include <unistd.h>

DescriptorsExhausted::DescriptorsExhausted()
{
    if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
        return;
    const int lowestFree = ::dup(STDIN_FILENO);
    if (lowestFree < 0)
        return;
    ::close(lowestFree);
    rlimit lowered = m_saved;
    // With 5 the lowest free number, the limit becomes 13 and dup fills every free number below
    // it.
    lowered.rlim_cur = rlim_t(lowestFree) + 8;
    m_lowered = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    if (!m_lowered)
        return;
    for (int fd; (fd = ::dup(STDIN_FILENO)) >= 0;)
        m_fillers.push_back(fd);
}

DescriptorsExhausted::~DescriptorsExhausted()
{
    release();
}

void DescriptorsExhausted::spareOne()
{
    if (m_fillers.empty())
        return;
    ::close(m_fillers.back());
    m_fillers.pop_back();
}

void DescriptorsExhausted::release()
{
    for (const int fd : m_fillers)
        ::close(fd);
    m_fillers.clear();
    if (m_lowered)
        ::setrlimit(RLIMIT_NOFILE, &m_saved);
    m_lowered = false;
}

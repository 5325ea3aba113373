#pragma once

// Running out of memory on purpose: a limit on the address space of the running process, a
// little above what it maps already, so that one large allocation fails while everything else
// goes on. Meant for a child process (fork) or a test that restores the limit it changed.

#include <sys/resource.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace kvtest
{

// The address sanitizer reserves terabytes for its shadow memory and aborts on a failed
// allocation, so a limit means nothing under it.
constexpr bool MemoryLimitsWork()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// The bytes of address space the process maps now (VmSize), or 0 when unknown.
inline std::size_t MappedBytes()
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word)
        if (word == "VmSize:")
        {
            std::size_t iKilobytes = 0;
            status >> iKilobytes;
            return iKilobytes * 1024;
        }
    return 0;
}

// Sets the soft address-space limit to what is mapped now plus iHeadroom bytes for the lifetime
// of the object, and puts the previous limit back afterwards.
class TMemoryLimit
{
public:
    explicit TMemoryLimit(std::size_t iHeadroom)
    {
        m_bSet = ::getrlimit(RLIMIT_AS, &m_Previous) == 0 && MappedBytes() != 0;
        if (!m_bSet)
            return;
        rlimit limit = m_Previous;
        limit.rlim_cur = MappedBytes() + iHeadroom;
        m_bSet = ::setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~TMemoryLimit()
    {
        if (m_bSet)
            ::setrlimit(RLIMIT_AS, &m_Previous);
    }
    TMemoryLimit(const TMemoryLimit&) = delete;
    TMemoryLimit& operator=(const TMemoryLimit&) = delete;

    bool IsSet() const { return m_bSet; }

private:
    rlimit m_Previous{};
    bool m_bSet = false;
};

} // namespace kvtest

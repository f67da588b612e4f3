// The tree kit's message queue.
#include "render/trees/kit/KitMessages.h"

#include <cstdarg>
#include <cstdio>

namespace TreeKit
{
Messages& Messages::Global()
{
    static Messages messages;
    return messages;
}

void Messages::Report(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    fScopedLock hold(m_lock);
    m_queue.emplace_back(text);
}

void Messages::Drain(std::vector<std::string>& out)
{
    fScopedLock hold(m_lock);
    for (auto& m : m_queue)
        out.push_back(std::move(m));
    // The storage goes too: the process-wide queue holds nothing between set-ups.
    std::vector<std::string>().swap(m_queue);
}

uint32_t Messages::Count() const
{
    fScopedLock hold(m_lock);
    return uint32_t(m_queue.size());
}

void Messages::Clear()
{
    fScopedLock hold(m_lock);
    std::vector<std::string>().swap(m_queue);
}
} // namespace TreeKit

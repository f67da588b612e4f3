// The tree kit's message queue: failures inside the kit and its render interface are texts here
// (at most 1023 characters each); the host drains them after each call that can fail.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TreeKit
{
class Messages
{
public:
    static Messages& Global();

    void Report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Moves every queued message into `out` (appended) and empties the queue.
    void Drain(std::vector<std::string>& out);
    uint32_t Count() const;
    void Clear();

private:
    mutable fCriticalSection m_lock;
    std::vector<std::string> m_queue;
};
} // namespace TreeKit

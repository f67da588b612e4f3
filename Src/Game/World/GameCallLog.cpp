// The stand-ins' call record.
#include "Src/Game/World/GameCallLog.h"

#include "Src/Game/GameLog.h"
#include "kestro/src/core/tasks/TaskScheduler.h"

#include <cstring>


// Keeps a mutex-guarded list of calls and can echo each to the log, while readers search a copy.
void GameCallLog::Record(const char* object, const char* operation)
{
    // Asked here because only the calling thread can answer it.
    const bool onMain = TaskScheduler::IsAffinityThread(kTaskAffinityMain);
    if (m_keep)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_entries.push_back(Entry{object, operation, onMain});
    }
    // Outside the lock's scope, so logging does not hold up other recorders.
    if (m_echo)
        fLogDebug(g_logGame, "Game", "%s::%s", object, operation);
}

std::vector<GameCallLog::Entry> GameCallLog::Entries() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
}

void GameCallLog::Clear()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
}

// To check order, pass an earlier hit plus one as `from`; at or past the end gives -1.
int64_t GameCallLog::Find(const std::vector<Entry>& entries, const char* object, const char* operation, uint64_t from)
{
    for (uint64_t i = from; i < entries.size(); ++i)
        if (std::strcmp(entries[i].object, object) == 0 && std::strcmp(entries[i].operation, operation) == 0)
            return int64_t(i);
    return -1;
}

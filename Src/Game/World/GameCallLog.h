// The record the game's stand-ins keep of the calls they receive: {object, operation, ran on the
// main queue's thread}, in the order the calls happened. Stand-ins for subsystems that are not
// built yet call Record from any task; each entry takes a short lock and nothing else.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class GameCallLog
{
public:
    struct Entry
    {
        const char* object;     // static text of the stand-in's name
        const char* operation;  // static text
        bool onMain;
    };

    void Record(const char* object, const char* operation);
    std::vector<Entry> Entries() const;
    void Clear();
    // When set, every call is also written to the "Game" log channel at debug level.
    void SetEcho(bool echo) { m_echo = echo; }
    // When clear, calls are not kept (a long run only logs them).
    void SetKeep(bool keep) { m_keep = keep; }

    // Position of the first entry of {object, operation} at or after `from`; -1 when none.
    static int64_t Find(const std::vector<Entry>& entries, const char* object, const char* operation, uint64_t from = 0);

private:
    mutable std::mutex m_lock;
    std::vector<Entry> m_entries;
    bool m_echo = false;
    bool m_keep = true;
};

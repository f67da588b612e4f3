// The message type registry: one static record per message type, linked in registration order
// and numbered densely once at engine start. Registration happens on the start-up thread only
// and never allocates; afterwards the records are read-only and read without locks.
#pragma once

#include <cstdint>

struct MessageTypeInfo
{
    uint32_t code;       // four characters in reading order in memory; unique
    uint32_t typeIndex;  // 0xFFFFFFFF until numbered
    const char* name;
    uint64_t byteSize;   // one message object, header included
    MessageTypeInfo* next;
};

// The code of a four-character name: its bytes stand in memory in reading order.
constexpr uint32_t fMessageCode(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

class MessageTypeRegistry
{
public:
    constexpr MessageTypeRegistry() = default;

    // The process-wide registry, usable from any static initialiser.
    static MessageTypeRegistry& Global();

    // Appends at the tail. A record registered twice, or a code already taken, stops in a trap.
    // With `unregisterAtExit` the record is unlinked by the at-exit list.
    void Register(MessageTypeInfo* record, bool unregisterAtExit);
    // Unlinks; a record that is not in the list stops in a trap.
    void Unregister(MessageTypeInfo* record);
    // Writes 0, 1, 2, ... in list order and keeps the count.
    void NumberTypes();

    MessageTypeInfo* Head() const { return m_head; }
    uint32_t Count() const { return m_count; }

private:
    MessageTypeInfo* m_head = nullptr;
    uint32_t m_count = 0;
};

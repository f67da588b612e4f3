// Touch tracking and the slot-by-slot offer.
#include "interface/input/TouchRouter.h"

// Each touch keeps an entry across updates, holding its current slot and whether that slot was
// asked. Update drops ended touches, walks the others along the slots until a handler accepts, and
// lists them in that slot's record. An accepted touch stays there until it ends or PassOn moves
// it.
void TouchRouter::SetHandler(uint32_t slot, TouchHandler* handler)
{
    if (slot < kSlots)
        m_records[slot].handler = handler;
}

void TouchRouter::PassOn(int32_t id)
{
    for (uint64_t i = 0; i < m_trackedCount; ++i)
        if (m_tracked[i].id == id)
        {
            ++m_tracked[i].slot;
            // Makes the next Update offer the touch to the new slot.
            m_tracked[i].asked = false;
            return;
        }
}

void TouchRouter::Update(bool available, const TouchPoint* touches, uint64_t count)
{
    m_touchAvailable = available;
    if (!available || !touches)
        count = 0;
    if (count > kMaxTouches)
        count = kMaxTouches;
    for (Record& r : m_records)
        r.count = 0;

    // Compacts in place, keeping the order of surviving entries.
    uint64_t kept = 0;
    for (uint64_t i = 0; i < m_trackedCount; ++i)
    {
        bool current = false;
        for (uint64_t t = 0; t < count && !current; ++t)
            current = touches[t].id == m_tracked[i].id;
        if (current)
            m_tracked[kept++] = m_tracked[i];
    }
    m_trackedCount = kept;

    for (uint64_t t = 0; t < count; ++t)
    {
        const TouchPoint& touch = touches[t];
        Tracked* entry = nullptr;
        for (uint64_t i = 0; i < m_trackedCount && !entry; ++i)
            if (m_tracked[i].id == touch.id)
                entry = &m_tracked[i];
        if (!entry)
        {
            entry = &m_tracked[m_trackedCount++];
            *entry = Tracked{touch.id, 0, false};
        }
        while (entry->slot < static_cast<int32_t>(kSlots))
        {
            Record& r = m_records[entry->slot];
            // Marked as asked before the offer, so an accepted touch is not offered again; empty
            // slots are passed over.
            if (r.handler && (entry->asked || (entry->asked = true, r.handler->Offer(touch))))
            {
                r.touches[r.count++] = touch;
                break;
            }
            ++entry->slot;
            entry->asked = false;
        }
    }
}

// The HAL base's render queue: the entries of the scene being drawn, in the order the HAL was given
// them, at most its capacity at once (256 at the HAL's start). When it is full, the oldest entry
// has been drawn and leaves to make room. A scene's begin (or its first entry) empties it; its end
// closes the scene, leaving its entries readable until the next scene's. The frame's start is
// counted only: it reaches the render thread through the command queue, after or between the
// frame's scenes, so it leaves the entries alone. The HAL draws each
// entry as it is given (a movie's snapshot is read only under the movie's lock, so nothing of it
// waits in the queue). Render thread only (the HAL's).
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

namespace uikit
{
template <class Entry>
class RenderQueue
{
public:
    static constexpr uint32_t kDefaultCapacity = 256;
    explicit RenderQueue(uint32_t capacity = kDefaultCapacity) : m_capacity(capacity ? capacity : 1)
    {
        m_entries.Reserve(m_capacity);
    }

    void BeginFrame() { ++m_frames; }
    // The first entry of a scene replaces the last scene's.
    void Push(const Entry& entry)
    {
        if (!m_open)
        {
            m_entries.Clear();
            m_open = true;
        }
        if (m_entries.Count() == m_capacity)
        {
            m_entries.Erase(uint64_t(0));
            ++m_leftEarly;
        }
        m_entries.PushBack(entry);
        ++m_pushed;
    }
    // A scene begun with nothing pushed yet shows none of the last scene's entries.
    void BeginScene()
    {
        m_entries.Clear();
        m_open = true;
    }
    void EndScene() { m_open = false; }

    uint32_t Capacity() const { return m_capacity; }
    uint64_t Count() const { return m_entries.Count(); }
    const Entry& operator[](uint64_t i) const { return m_entries[i]; }
    const Entry* begin() const { return m_entries.begin(); }
    const Entry* end() const { return m_entries.end(); }
    // Since the queue was made: entries pushed, those that left a full queue, frames begun.
    uint64_t Pushed() const { return m_pushed; }
    uint64_t LeftEarly() const { return m_leftEarly; }
    uint32_t Frames() const { return m_frames; }

private:
    uint32_t m_capacity;
    fArray<Entry> m_entries;
    bool m_open = false;
    uint64_t m_pushed = 0, m_leftEarly = 0;
    uint32_t m_frames = 0;
};
}  // namespace uikit

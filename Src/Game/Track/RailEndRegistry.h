// The free rail ends waiting at each exact end position. Keys are equal only when all three
// floats compare equal (0.0 equals -0.0, NaN never matches); the hash treats -0.0 as +0.0 so equal
// keys always meet in one bucket, whatever sign a save or an edit gave a zero.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"

#include <cstdint>

namespace Game::TrackLib
{
struct RailEnd;

struct RailEndKey
{
    float x, y, z;
};

struct RailEndKeyTraits
{
    static uint32_t Hash(const RailEndKey& k);
    static bool Equal(const RailEndKey& a, const RailEndKey& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

class RailEndRegistry
{
public:
    // Joins the end to the one waiting at its position, or registers it there.
    void Join(RailEnd& end);
    bool Contains(const float position[3]) const;
    // The end waiting at the position, registering end when none does.
    RailEnd* FindOrInsert(const float position[3], RailEnd& end);
    // Removes the registration at the position when it is that end's.
    void Erase(const float position[3], const RailEnd* end);
    RailEnd* Find(const float position[3]) const;
    uint64_t Size() const { return m_ends.Size(); }
    uint64_t BucketCount() const { return m_ends.BucketCount(); }
    void Clear() { m_ends.Clear(); }

    template <typename Fn>
    void ForEach(Fn&& fn) const
    {
        for (auto* n = m_ends.Begin(); n; n = m_ends.Next(n))
            fn(n->key, n->value);
    }

private:
    fHashMap<RailEndKey, RailEnd*, RailEndKeyTraits> m_ends;
};
} // namespace Game::TrackLib

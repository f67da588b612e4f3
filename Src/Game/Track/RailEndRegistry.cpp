// Exact end-position registry of the rails.
#include "Src/Game/Track/RailEndRegistry.h"

#include "Src/Game/Track/RailRecord.h"

#include <cmath>
#include <cstring>

namespace Game::TrackLib
{
namespace
{
uint32_t RailEndComponentHash(float v)
{
    // -0.0 equals +0.0, so both must hash alike; any other value hashes its bit pattern.
    if (v == 0.0f)
        v = 0.0f;
    uint32_t k;
    std::memcpy(&k, &v, 4);
    uint32_t a = k * 4097u;
    a ^= a >> 22;
    a *= 17u;
    a ^= a >> 9;
    a *= 1025u;
    a ^= a >> 2;
    return a * 129u;
}

RailEndKey RailEndKeyOf(const float p[3])
{
    return RailEndKey{p[0], p[1], p[2]};
}
} // namespace

uint32_t RailEndKeyTraits::Hash(const RailEndKey& k)
{
    const uint64_t h = uint64_t(RailEndComponentHash(k.x)) ^ uint64_t(RailEndComponentHash(k.y)) ^ uint64_t(RailEndComponentHash(k.z));
    return uint32_t(h ^ (h >> 12));
}

void RailEndRegistry::Join(RailEnd& end)
{
    const RailEndKey key = RailEndKeyOf(end.position);
    // A NaN position never meets another end: it is not registered at all, so nothing stale can
    // stay behind once the rail goes.
    if (std::isnan(key.x) || std::isnan(key.y) || std::isnan(key.z))
        return;
    if (RailEnd** waiting = m_ends.Find(key))
    {
        RailEnd* other = *waiting;
        m_ends.Erase(key);
        other->joined = &end;
        end.joined = other;
        return;
    }
    m_ends.Insert(key, &end);
}

bool RailEndRegistry::Contains(const float position[3]) const
{
    return m_ends.Contains(RailEndKeyOf(position));
}

RailEnd* RailEndRegistry::Find(const float position[3]) const
{
    RailEnd* const* e = m_ends.Find(RailEndKeyOf(position));
    return e ? *e : nullptr;
}

RailEnd* RailEndRegistry::FindOrInsert(const float position[3], RailEnd& end)
{
    const auto result = m_ends.Insert(RailEndKeyOf(position), &end);
    return result.node ? result.node->value : nullptr;
}

void RailEndRegistry::Erase(const float position[3], const RailEnd* end)
{
    const RailEndKey key = RailEndKeyOf(position);
    RailEnd* const* e = m_ends.Find(key);
    if (e && *e == end)
        m_ends.Erase(key);
}
} // namespace Game::TrackLib

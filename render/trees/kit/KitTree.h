// One tree loaded into the tree kit: its own copy of the tree file (checked whole before it is
// kept), the level-of-detail profile it holds, its wind state and the cull sphere of a placement.
#pragma once

#include "render/trees/kit/TreeKitFormat.h"

#include <cstdint>
#include <vector>

namespace TreeKit
{
// The kit's level-of-detail record. The ranges are derived: the kit recomputes them from the
// distances whenever it takes a profile.
struct LodProfile
{
    float highDetail3D = 300.0f;
    float range3D = 900.0f;
    float billboardStart = 1300.0f;
    float billboardRange = 200.0f;
    float lowDetail3D = 1200.0f;
    float billboardFinal = 1500.0f;
    bool present = true;
};

struct CullSphere
{
    float centre[3];
    float radius;
};

class KitTree
{
public:
    KitTree() = default;
    KitTree(const KitTree&) = delete;
    KitTree& operator=(const KitTree&) = delete;

    // Checks every count, offset and value of the file and keeps a copy of it. False (the tree
    // stays empty) with the reason in `error` (at most `errorBytes` bytes, NUL-terminated) when
    // any check fails.
    bool Load(const uint8_t* bytes, uint32_t count, bool grass, float scale, char* error, uint32_t errorBytes);
    // The same checks on a file in place (4-byte aligned, else refused): null when the kit would
    // load it, else the reason.
    static const char* Check(const uint8_t* bytes, uint32_t count);
    bool IsLoaded() const { return !m_file.empty(); }

    const Header& GetHeader() const { return *reinterpret_cast<const Header*>(m_file.data()); }
    uint32_t LevelCount() const { return IsLoaded() ? GetHeader().levelCount : 0; }
    const Level& GetLevel(uint32_t i) const { return GetHeader().levels[i]; }
    const Vertex* Vertices() const { return Block<Vertex>(GetHeader().vertexOffset); }
    const uint32_t* Indices() const { return Block<uint32_t>(GetHeader().indexOffset); }
    const Capsule* Capsules() const { return Block<Capsule>(GetHeader().capsuleOffset); }
    uint32_t CapsuleCount() const { return IsLoaded() ? GetHeader().capsuleCount : 0; }
    uint32_t TextureCount() const { return IsLoaded() ? GetHeader().textureCount : 0; }
    const char* TextureName(uint32_t i) const;
    const uint8_t* BillboardTexels() const { return Block<uint8_t>(GetHeader().billboardOffset); }
    float Scale() const { return m_scale; }
    bool IsGrass() const { return m_grass; }

    // Refuses (false, old profile kept) a profile whose start distances exceed their ends.
    bool SetLodProfile(const LodProfile& profile);
    const LodProfile& GetLodProfile() const { return m_lod; }

    void SetWindGusting(bool on) { m_gusting = on; }
    void SetWindStrength(float s) { m_strength = s; }
    void SetWindDirection(const float d[3]);
    void SetInitialWindDirection(const float d[3]);
    bool WindGusting() const { return m_gusting; }
    float WindStrength() const { return m_strength; }
    const float* WindDirection() const { return m_direction; }
    // Runs the wind to `time` (seconds, absolute): the constants follow the time, the strength
    // and the direction; a disabled wind rests at zero sway.
    void AdvanceWind(bool enabled, float time);
    float WindTime() const { return m_windTime; }
    // Sway (x, z in the wind's direction, feet at the tips), gust factor and the time they are for.
    const float* WindConstants() const { return m_windConstants; }

    // The sphere around the tree's extents as placed: right, up and position in kit space.
    CullSphere ComputeCullSphere(const float position[3], const float up[3], const float right[3], float scale) const;

private:
    template <class T>
    const T* Block(uint32_t offset) const
    {
        return IsLoaded() ? reinterpret_cast<const T*>(m_file.data() + offset) : nullptr;
    }

    std::vector<uint8_t> m_file;  // kept 8-byte aligned through the vector's allocation
    float m_scale = 1.0f;
    bool m_grass = false;
    LodProfile m_lod;
    bool m_gusting = true;
    float m_strength = 0.0f;
    float m_direction[3] = {1.0f, 0.0f, 0.0f};
    float m_initialDirection[3] = {1.0f, 0.0f, 0.0f};
    float m_windTime = 0.0f;
    float m_windConstants[4] = {0, 0, 0, 0};
};
} // namespace TreeKit

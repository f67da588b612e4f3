// Loading checks the whole file before anything is kept: a tree is either fully valid or absent,
// so no later walk over a loaded tree needs to check a count or an offset again.
#include "render/trees/kit/KitTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace TreeKit
{
namespace
{
// Validates a tree file, keeps a copy of it, and derives wind constants and a cull sphere from its
// header. Load copies the bytes into m_file and checks the copy, while Check runs the same tests
// on the caller's bytes. A non-empty m_file marks the tree as loaded, so a failed load has to
// empty it again. The wind setters only store values; the constants change at the next
// AdvanceWind.
bool FailTreeLoad(char* error, uint32_t errorBytes, const char* reason)
{
    if (error && errorBytes)
        std::snprintf(error, errorBytes, "%s", reason);
    return false;
}

// The block [offset, offset + count * size) lies inside the file, aligned for its records.
bool TreeBlockFits(uint64_t offset, uint64_t count, uint64_t size, uint64_t fileBytes, uint64_t align)
{
    // The offset is compared with the file size before the subtraction, which would otherwise
    // wrap. An empty block still needs a valid offset: count 0 at offset 0 fails because it lies
    // in the header.
    return offset % align == 0 && offset >= sizeof(Header) && offset <= fileBytes && count * size <= fileBytes - offset;
}

bool TreeValuesFinite(const float* v, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

const char* CheckTreeFile(const uint8_t* bytes, uint32_t count)
{
    if (!bytes || count < sizeof(Header))
        return "tree file shorter than its header";
    Header h;
    std::memcpy(&h, bytes, sizeof h);
    if (h.magic != kMagic)
        return "not a tree file";
    if (h.version != kVersion)
        return "unsupported tree file version";
    if (h.fileBytes != count)
        return "tree file size does not match its header";
    if (h.levelCount == 0 || h.levelCount > kMaxLevels)
        return "bad level count";
    if (!TreeValuesFinite(h.extentsMin, 3) || !TreeValuesFinite(h.extentsMax, 3) || !TreeValuesFinite(&h.wind.frequency, 4) ||
        !TreeValuesFinite(h.billboardSize, 2))
        return "non-finite header value";
    for (int a = 0; a < 3; ++a)
        if (h.extentsMin[a] > h.extentsMax[a])
            return "inverted extents";
    if (h.vertexCount > kMaxVertices || h.indexCount > kMaxVertices * 3 || h.capsuleCount > kMaxCapsules ||
        h.textureCount == 0 || h.textureCount > kMaxTextures)
        return "block count out of range";
    // Widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
    const uint64_t texels = uint64_t(h.billboardTexels[0]) * h.billboardTexels[1];
    if (texels > kMaxBillboardTexels)
        return "billboard too large";
    if (!TreeBlockFits(h.vertexOffset, h.vertexCount, sizeof(Vertex), count, 4) ||
        !TreeBlockFits(h.indexOffset, h.indexCount, sizeof(uint32_t), count, 4) ||
        !TreeBlockFits(h.capsuleOffset, h.capsuleCount, sizeof(Capsule), count, 4) ||
        !TreeBlockFits(h.textureOffset, h.textureCount, kTextureNameBytes, count, 1) ||
        !TreeBlockFits(h.billboardOffset, texels, 4, count, 1))
        return "block outside the tree file";
    auto* vertices = reinterpret_cast<const Vertex*>(bytes + h.vertexOffset);
    // Nine floats from position on cover position, normal, uv and windWeight, so the order of
    // Vertex's fields matters here.
    for (uint32_t i = 0; i < h.vertexCount; ++i)
        if (!TreeValuesFinite(vertices[i].position, 9) || vertices[i].texture >= h.textureCount)
            return "bad vertex";
    for (uint32_t l = 0; l < h.levelCount; ++l)
    {
        const Level& lv = h.levels[l];
        // Summed in 64 bits so that a huge start plus a count cannot wrap back into range.
        if (uint64_t(lv.firstVertex) + lv.vertexCount > h.vertexCount ||
            uint64_t(lv.firstIndex) + lv.indexCount > h.indexCount || lv.indexCount % 3 != 0)
            return "level outside the geometry";
        // Indices count from the level's first vertex and stay inside the level.
        auto* indices = reinterpret_cast<const uint32_t*>(bytes + h.indexOffset) + lv.firstIndex;
        for (uint32_t i = 0; i < lv.indexCount; ++i)
            if (indices[i] >= lv.vertexCount)
                return "index outside its level";
    }
    auto* capsules = reinterpret_cast<const Capsule*>(bytes + h.capsuleOffset);
    for (uint32_t i = 0; i < h.capsuleCount; ++i)
        if (!TreeValuesFinite(capsules[i].a, 7) || capsules[i].radius < 0.0f)
            return "bad trunk capsule";
    for (uint32_t i = 0; i < h.textureCount; ++i)
    {
        const char* name = reinterpret_cast<const char*>(bytes + h.textureOffset + i * kTextureNameBytes);
        // TextureName hands this out as a C string, so the terminator must lie within the 32
        // bytes, leaving at most 31 characters.
        if (!std::memchr(name, 0, kTextureNameBytes) || !name[0])
            return "bad texture name";
    }
    return nullptr;
}
} // namespace

const char* KitTree::Check(const uint8_t* bytes, uint32_t count)
{
    // The checks read floats and 32-bit integers through casts into these bytes, so a misaligned
    // address is refused before any read.
    if (reinterpret_cast<uintptr_t>(bytes) % 4 != 0)
        return "tree file not aligned";
    return CheckTreeFile(bytes, count);
}

bool KitTree::Load(const uint8_t* bytes, uint32_t count, bool grass, float scale, char* error, uint32_t errorBytes)
{
    if (IsLoaded())
        return FailTreeLoad(error, errorBytes, "tree already loaded");
    if (!std::isfinite(scale) || scale <= 0.0f)
        return FailTreeLoad(error, errorBytes, "bad tree scale");
    // Checked in the kit's own copy, which is aligned for the records whatever the caller's is.
    if (bytes && count)
        m_file.assign(bytes, bytes + count);
    // Null or zero-length input leaves m_file empty, and the header size check turns that down.
    if (const char* reason = CheckTreeFile(m_file.data(), uint32_t(m_file.size())))
    {
        m_file.clear();
        m_file.shrink_to_fit();
        return FailTreeLoad(error, errorBytes, reason);
    }
    m_grass = grass;
    m_scale = scale;
    return true;
}

const char* KitTree::TextureName(uint32_t i) const
{
    // An unloaded tree has a texture count of 0 and leaves here too, before its header would be
    // read.
    if (i >= TextureCount())
        return "";
    return reinterpret_cast<const char*>(m_file.data() + GetHeader().textureOffset + i * kTextureNameBytes);
}

bool KitTree::SetLodProfile(const LodProfile& profile)
{
    if (profile.highDetail3D > profile.lowDetail3D || profile.billboardStart > profile.billboardFinal)
        return false;
    m_lod = profile;
    // Replaces whatever ranges the caller passed: distances 300 and 1200 give a 3D range of 900.
    m_lod.range3D = profile.lowDetail3D - profile.highDetail3D;
    m_lod.billboardRange = profile.billboardFinal - profile.billboardStart;
    return true;
}

void KitTree::SetWindDirection(const float d[3]) { std::memcpy(m_direction, d, sizeof m_direction); }

void KitTree::SetInitialWindDirection(const float d[3]) { std::memcpy(m_initialDirection, d, sizeof m_initialDirection); }

void KitTree::AdvanceWind(bool enabled, float time)
{
    m_windTime = time;
    if (!enabled || !IsLoaded())
    {
        // At rest the gust factor is 0 as well, not the 1 that a running wind gives between gusts.
        m_windConstants[0] = m_windConstants[1] = m_windConstants[2] = 0.0f;
        m_windConstants[3] = time;
        return;
    }
    const Wind& w = GetHeader().wind;
    constexpr float kTwoPi = 6.28318530718f;
    // The phase comes from absolute time, not from added steps, so earlier calls do not affect the
    // result.
    float sway = m_strength * w.amplitude * std::sin(kTwoPi * w.frequency * time);
    // The negative half of the gust wave is cut to 0. At its peak a gustAmplitude of 0.5 gives a
    // gust of 0.5, which multiplies the sway by 1.5.
    const float gust = m_gusting ? w.gustAmplitude * std::max(0.0f, std::sin(kTwoPi * w.gustFrequency * time)) : 0.0f;
    sway *= 1.0f + gust;
    // Only the wind's ground-plane direction sways the tree.
    const float len = std::sqrt(m_direction[0] * m_direction[0] + m_direction[2] * m_direction[2]);
    // A zero or purely vertical wind has no ground length and gives no sway, avoiding a division
    // by zero.
    const float dx = len > 0.0f ? m_direction[0] / len : 0.0f;
    const float dz = len > 0.0f ? m_direction[2] / len : 0.0f;
    m_windConstants[0] = sway * dx;
    m_windConstants[1] = sway * dz;
    m_windConstants[2] = 1.0f + gust;
    m_windConstants[3] = time;
}

CullSphere KitTree::ComputeCullSphere(const float position[3], const float up[3], const float right[3], float scale) const
{
    CullSphere s{{position[0], position[1], position[2]}, 0.0f};
    if (!IsLoaded())
        return s;
    const Header& h = GetHeader();
    float c[3], half[3];
    for (int a = 0; a < 3; ++a)
    {
        // Extents of -2 to 4 at scale 2 give a centre of 2 and a half size of 6. The scale is the
        // argument's alone; m_scale is not applied.
        c[a] = 0.5f * (h.extentsMin[a] + h.extentsMax[a]) * scale;
        half[a] = 0.5f * (h.extentsMax[a] - h.extentsMin[a]) * scale;
    }
    // Left-handed: out = right x up.
    const float out[3] = {right[1] * up[2] - right[2] * up[1], right[2] * up[0] - right[0] * up[2],
                          right[0] * up[1] - right[1] * up[0]};
    for (int a = 0; a < 3; ++a)
        s.centre[a] += right[a] * c[0] + up[a] * c[1] + out[a] * c[2];
    // Half the box's diagonal, so it holds for any rotation as long as right and up are
    // perpendicular unit vectors. Half sizes 6, 8 and 0 give 10.
    s.radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    return s;
}
} // namespace TreeKit

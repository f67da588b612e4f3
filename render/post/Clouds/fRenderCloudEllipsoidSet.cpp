// The ellipsoid update: drift, respawn at the edge, growth towards the target radius inside the
// inner disc and shrinking outside it.
#include "render/post/Clouds/fRenderCloudEllipsoidSet.h"

#include "kestro/src/core/time/fRandom.h"
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Between the smaller and the larger of a and b, by one draw of the global generator.
float CloudEllipsoidDraw(float a, float b)
{
    const float lo = std::min(a, b), hi = std::max(a, b);
    return lo + fRandomFloat() * (hi - lo);
}
}  // namespace

fRenderCloudEllipsoidSet::fRenderCloudEllipsoidSet()
{
    // Outside the grid with radius 0: the first update respawns every entry.
    for (Entry& e : m_entries)
        e = Entry{{{-1.0f, -1.0f, -1.0f}, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f};
}

fRenderCloudEllipsoidSet::~fRenderCloudEllipsoidSet()
{
    if (m_buffer)
        m_buffer->Release();
}

float fRenderCloudEllipsoidSet::Falloff(float d, float innerSize, float outerSize)
{
    if (!(innerSize < outerSize))
        return d < outerSize ? 1.0f : 0.0f;
    return std::clamp(1.0f - (d - innerSize) / (outerSize - innerSize), 0.0f, 1.0f);
}

void fRenderCloudEllipsoidSet::Respawn(Entry& e, const CloudEllipsoidSettings& s) const
{
    // The draws' order is fixed: target radius, x, y, z, growth speed.
    const float r = CloudEllipsoidDraw(s.minRadius, s.maxRadius);
    e.targetRadius = r;
    for (float& p : e.shape.position)
        p = CloudEllipsoidDraw(r, 1.0f - r);
    e.growSpeed = CloudEllipsoidDraw(s.minGrowSpeed, s.maxGrowSpeed);
    e.shape.radius = e.shape.radiusRcp = e.shape.strength = 0.0f;
}

void fRenderCloudEllipsoidSet::Update(float t, const CloudEllipsoidSettings& s)
{
    float n[3] = {s.wind[0], 0.0f, s.wind[2]};
    const float length = std::sqrt(n[0] * n[0] + n[2] * n[2]);
    if (length > 0.0f && std::isfinite(n[0] / length) && std::isfinite(n[2] / length))
    {
        n[0] /= length;
        n[2] /= length;
    }
    else
        n[0] = 0.0f, n[2] = 1.0f;
    const float step[2] = {-n[0] * s.windSpeed * t, -n[2] * s.windSpeed * t};

    // The buffer and the table hold 256: a larger count would read and write past both.
    m_active = std::min(s.count, kCapacity);
    for (uint32_t i = 0; i < m_active; ++i)
    {
        Entry& e = m_entries[i];
        float* p = e.shape.position;
        float r = e.shape.radius;
        p[0] += step[0];
        p[2] += step[1];
        if (p[0] - r <= 0.0f || p[2] - r <= 0.0f || p[0] + r >= 1.0f || p[2] + r >= 1.0f)
        {
            Respawn(e, s);
            continue;
        }
        const float dx = p[0] - 0.5f, dz = p[2] - 0.5f;
        const float f = Falloff(std::sqrt(dx * dx + dz * dz), s.innerSize, s.outerSize);
        if (r > e.targetRadius * f || f < 1.0f)
            r -= t * e.growSpeed;
        else
            r += t * e.growSpeed;
        r = std::clamp(r, 0.0001f, 1.0f);
        e.shape.radius = r;
        e.shape.radiusRcp = 1.0f / r;
        e.shape.strength = f * f;
    }
}

void fRenderCloudEllipsoidSet::Upload(f3dDevice* device)
{
    if (!m_buffer && device)
        m_buffer = device->CreateBuffer(0, kCapacity, kf3dBuffer_Structured | kf3dBuffer_CpuWrite, sizeof(CloudEllipsoid),
                                        nullptr);
    void* at = m_buffer ? m_buffer->Lock(1) : nullptr;
    if (!at)
        return;
    auto* out = static_cast<CloudEllipsoid*>(at);
    for (uint32_t i = 0; i < m_active; ++i)
        out[i] = m_entries[i].shape;
    m_buffer->Unlock();
}

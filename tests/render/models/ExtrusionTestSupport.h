// Fixtures shared by the extrusion and surface tests: a model record with the fields they read
// and an axis-aligned box as a view's culling volume.
#pragma once

#include "render/cull/frCullVolume.h"
#include "render/models/frModelResources.h"

#include <array>
#include <cstdint>

struct ExtrusionTestModel
{
    explicit ExtrusionTestModel(uint16_t levels, float radius = 0.5f)
    {
        frModelLayout::Write<uint16_t>(bytes.data(), frModelLayout::kModelLodCount, levels);
        frModelLayout::Write<float>(bytes.data(), frModelLayout::kModelRadius, radius);
    }
    alignas(16) std::array<uint8_t, frModelLayout::kModelBytes> bytes{};
};

struct BoxCullView
{
    BoxCullView(const float lo[3], const float hi[3])
    {
        for (int a = 0; a < 3; ++a)
        {
            this->lo[a] = lo[a];
            this->hi[a] = hi[a];
            float n[3] = {0, 0, 0};
            n[a] = 1.0f;
            volume.planes[2 * a] = fVector4(n[0], n[1], n[2], hi[a]);
            volume.planes[2 * a + 1] = fVector4(-n[0], -n[1], -n[2], -lo[a]);
        }
        volume.planeCount = 6;
        for (int c = 0; c < 8; ++c)
            volume.points[c] = fVector4(c & 1 ? hi[0] : lo[0], c & 2 ? hi[1] : lo[1], c & 4 ? hi[2] : lo[2], 0.0f);
        volume.pointCount = 8;
        volume.RecomputeBounds();
    }
    // The exact overlap of two axis-aligned boxes.
    bool Meets(const fVector4& bmin, const fVector4& bmax) const
    {
        for (int a = 0; a < 3; ++a)
            if (bmin.f[a] > hi[a] || bmax.f[a] < lo[a])
                return false;
        return true;
    }
    frFrustumVolume volume;
    float lo[3], hi[3];
};

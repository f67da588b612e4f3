// The interface HAL's vertex layouts: one entry per (fill type 0-13, mesh kind 0-2, position
// format), 84 in all, each the device input layout, its element list and the kit's vertex format
// for it. Elements are all in input slot 0, in this order when present: position (two 16-bit
// signed integers or two floats), colour 0 (the vertex colour, B8G8R8A8 normalised), colour 1
// (the factors, R8G8B8A8 normalised), texture coordinates (two floats). The device layouts are made
// on first use and kept for the table's life. Render thread only.
#pragma once

#include "render/device/f3dStateDescs.h"

#include <cstdint>

class f3dDevice;
class f3dInputLayout;

namespace movies
{
// The kit's description of a vertex element: its byte offset and an attribute word whose bits 4-7
// are the component type and bits 8-11 the usage.
struct KitVertexElement
{
    uint32_t offset;
    uint32_t attribute;
};

struct KitVertexFormat
{
    static constexpr uint32_t kMaxElements = 4;
    uint32_t size = 0;
    uint32_t count = 0;
    KitVertexElement elements[kMaxElements] = {};
};

class VertexLayoutTable
{
public:
    static constexpr uint32_t kFillTypes = 14, kMeshKinds = 3, kPositionFormats = 2;
    static constexpr uint32_t kEntryCount = kFillTypes * kMeshKinds * kPositionFormats;
    // The attribute word's fields.
    static constexpr uint32_t kUsagePosition = 1, kUsageColour = 2, kUsageFactors = 3, kUsageTexcoord = 4;
    static constexpr uint32_t kComponentByte = 1, kComponentShort = 3, kComponentFloat = 6;
    static constexpr uint32_t Attribute(uint32_t usage, uint32_t component, uint32_t count)
    {
        return (usage << 8) | (component << 4) | count;
    }
    // Engine formats of the elements.
    static constexpr uint32_t kFormatShort2 = 45, kFormatFloat2 = 11, kFormatBGRA = 74, kFormatRGBA = 35;
    enum PositionFormat : uint32_t
    {
        kPositionShort = 0,
        kPositionFloat = 1,
    };

    struct Entry
    {
        f3dInputLayout* layout = nullptr;
        f3dVertexElementDesc elements[KitVertexFormat::kMaxElements] = {};
        uint32_t elementCount = 0;
        KitVertexFormat format;
    };

    VertexLayoutTable();
    ~VertexLayoutTable();
    VertexLayoutTable(const VertexLayoutTable&) = delete;
    VertexLayoutTable& operator=(const VertexLayoutTable&) = delete;

    // The entry, or null past the table.
    const Entry* At(uint32_t fillType, uint32_t meshKind, PositionFormat position) const;
    // The float-position formats of the fill type for single, batched and instanced meshes (the kit
    // converts its meshes into them); false past fill type 13.
    bool MapVertexFormats(uint32_t fillType, const KitVertexFormat* out[3]) const;
    // The input layout for a mesh of the kit format: its position element (usage 1) gives the
    // position format, floats when its component type is 6; integerPositions, when given, says
    // which. The layout is made through the device the first time and kept. Null for a fill type
    // or mesh kind past the table, a format without a position, or a layout the device refuses.
    f3dInputLayout* SelectInputLayout(f3dDevice* device, uint32_t fillType, uint32_t meshKind,
                                      const KitVertexFormat& format, bool* integerPositions = nullptr);

private:
    static uint32_t IndexOf(uint32_t fillType, uint32_t meshKind, uint32_t position)
    {
        return (fillType * kMeshKinds + meshKind) * kPositionFormats + position;
    }
    Entry m_entries[kEntryCount];
};
}  // namespace movies

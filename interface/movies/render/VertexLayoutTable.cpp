// The layout table's rows: which elements each fill type's vertices carry, single and instanced
// meshes alike, batched meshes adding the factors where the fill has none of its own.
#include "interface/movies/render/VertexLayoutTable.h"

#include "render/device/f3dDevice.h"
#include "render/device/f3dInputLayout.h"

namespace movies
{
namespace
{
// Single bits, so that a fill type's elements can be combined with | and tested one by one in the
// constructor.
enum Element : uint32_t
{
    kColour = 1,
    kFactors = 2,
    kTexcoord = 4,
};

// The elements after the position of (fill type, batched).
uint32_t ElementsOf(uint32_t fillType, bool batched)
{
    // Batching only ever adds the factors, and changes nothing for fills that carry them already.
    // Type 3 goes from colour (1) to colour and factors (3), while type 4 is 3 either way.
    switch (fillType)
    {
    case 3:
        return batched ? kColour | kFactors : kColour;
    case 4:
    case 7:
    case 8:
        return kColour | kFactors;
    case 6:
    case 9:
    case 10:
        return kFactors;
    case 11:
        return batched ? kFactors | kTexcoord : kTexcoord;
    case 12:
    case 13:
        return batched ? kColour | kFactors | kTexcoord : kColour | kTexcoord;
    default:  // 0, 1, 2, 5
        return batched ? kFactors : 0u;
    }
}
}  // namespace

VertexLayoutTable::VertexLayoutTable()
{
    // Every row is filled here, so later lookups need only a range check. Only mesh kind 1 counts
    // as batched. The device layouts are not made yet, since that needs a device.
    for (uint32_t type = 0; type < kFillTypes; ++type)
        for (uint32_t kind = 0; kind < kMeshKinds; ++kind)
            for (uint32_t position = 0; position < kPositionFormats; ++position)
            {
                Entry& e = m_entries[IndexOf(type, kind, position)];
                const uint32_t elements = ElementsOf(type, kind == 1);
                uint32_t offset = 0;
                // Adds one element to the device's list and the kit's format together, so the two
                // keep the same order and number. The offset is stored before it grows by the
                // element's size.
                const auto add = [&](uint32_t format, const char* semantic, uint8_t index, uint32_t attribute, uint32_t bytes) {
                    e.elements[e.elementCount++] = {format, semantic, index};
                    e.format.elements[e.format.count++] = {offset, attribute};
                    offset += bytes;
                };
                if (position == kPositionFloat)
                    add(kFormatFloat2, "POSITION", 0, Attribute(kUsagePosition, kComponentFloat, 2), 8);
                else
                    add(kFormatShort2, "POSITION", 0, Attribute(kUsagePosition, kComponentShort, 2), 4);
                // The order of these steps fixes the offsets. Fill type 12, batched, with float
                // positions has position at 0, colour at 8, factors at 12 and texcoord at 16, 24
                // bytes in all. With short positions they are at 0, 4, 8 and 12, 20 bytes in all.
                if (elements & kColour)
                    add(kFormatBGRA, "COLOR", 0, Attribute(kUsageColour, kComponentByte, 4), 4);
                // The factors travel as a second colour, told apart from the first by semantic
                // index 1. They keep that index in fills that have no colour 0.
                if (elements & kFactors)
                    add(kFormatRGBA, "COLOR", 1, Attribute(kUsageFactors, kComponentByte, 4), 4);
                if (elements & kTexcoord)
                    add(kFormatFloat2, "TEXCOORD", 0, Attribute(kUsageTexcoord, kComponentFloat, 2), 8);
                e.format.size = offset;
            }
}

VertexLayoutTable::~VertexLayoutTable()
{
    // Layouts are made on demand, so entries that were never selected have none to release.
    for (Entry& e : m_entries)
        if (e.layout)
            e.layout->Release();
}

const VertexLayoutTable::Entry* VertexLayoutTable::At(uint32_t fillType, uint32_t meshKind, PositionFormat position) const
{
    if (fillType >= kFillTypes || meshKind >= kMeshKinds || position >= kPositionFormats)
        return nullptr;
    return &m_entries[IndexOf(fillType, meshKind, position)];
}

bool VertexLayoutTable::MapVertexFormats(uint32_t fillType, const KitVertexFormat* out[3]) const
{
    if (fillType >= kFillTypes)
        return false;
    // Offers the float-position formats only. The pointers lead into the table and are valid as
    // long as it lives. For a fill type out of range, out is left untouched.
    for (uint32_t kind = 0; kind < kMeshKinds; ++kind)
        out[kind] = &m_entries[IndexOf(fillType, kind, kPositionFloat)].format;
    return true;
}

f3dInputLayout* VertexLayoutTable::SelectInputLayout(f3dDevice* device, uint32_t fillType, uint32_t meshKind,
                                                     const KitVertexFormat& format, bool* integerPositions)
{
    if (fillType >= kFillTypes || meshKind >= kMeshKinds)
        return nullptr;
    const KitVertexElement* position = nullptr;
    // Finds the first position element, whose usage is in bits 8 to 11 of the attribute. The
    // second bound keeps a count that is too large from reading past the array.
    for (uint32_t i = 0; i < format.count && i < KitVertexFormat::kMaxElements && !position; ++i)
        if (((format.elements[i].attribute >> 8) & 0xF) == kUsagePosition)
            position = &format.elements[i];
    if (!position)
        return nullptr;
    // The component type is in bits 4 to 7. Anything but float is treated as the short-position
    // variant.
    const bool integer = ((position->attribute >> 4) & 0xF) != kComponentFloat;
    if (integerPositions)
        *integerPositions = integer;
    // Only the position's type is taken from the given format. The other elements come from the
    // table's row, so the vertices must be laid out as that row says.
    Entry& e = m_entries[IndexOf(fillType, meshKind, integer ? kPositionShort : kPositionFloat)];
    // Made at first use and kept in the entry until the table is destroyed, so the caller gets no
    // reference of its own. Without a device, a layout made earlier is still returned, otherwise
    // null. A null result is not remembered as a failure, and the next call tries again.
    if (!e.layout && device)
        e.layout = device->GetInputLayout(e.elements, e.elementCount, 1);
    return e.layout;
}
}  // namespace movies

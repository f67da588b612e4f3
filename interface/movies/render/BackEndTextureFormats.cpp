// The kit-to-device format table and its rules.
#include "interface/movies/render/BackEndTextureFormats.h"

namespace movies
{
namespace
{
// f3d format numbers.
constexpr uint8_t kR8G8B8A8 = 59;   // R8G8B8A8un_In8
constexpr uint8_t kB8G8R8A8 = 77;   // B8G8R8A8un_In8
constexpr uint8_t kB8G8R8X8 = 79;   // B8G8R8X8un_In8
constexpr uint8_t kA8 = 96;         // A8un_In8
constexpr uint8_t kBC1 = 97, kBC2 = 99, kBC3 = 101;
constexpr uint8_t kPvrtcRgb4 = 114, kPvrtcRgb2 = 115, kPvrtcRgba4 = 116, kPvrtcRgba2 = 117;
constexpr uint8_t kAtitcRgb = 118, kAtitcRgba = 119;
constexpr uint8_t kBC7 = 127;

// Find takes the first row that matches, so a kit format must not appear twice. Row 0 has to stay
// the empty record, because At falls back to it. A new row also needs kRecordCount raised, or the
// array will not compile.
constexpr BackEndFormatRecord kRecords[BackEndTextureFormats::kRecordCount] = {
    {0, 0, 0, 1, 0},
    {1, kR8G8B8A8, 4, 1, 0},
    {2, kB8G8R8A8, 4, 1, 0},
    {3, kB8G8R8X8, 4, 1, 0},
    {4, kB8G8R8X8, 4, 1, 0},
    {9, kA8, 1, 1, 0},
    {50, kBC1, 4, 1, 0},
    {51, kBC2, 4, 1, 0},
    {52, kBC3, 4, 1, 0},
    {100, kR8G8B8A8, 4, 1, 1},
    {200, kA8, 1, 1, 0},
    {201, kA8, 1, 1, 0},
    {139265, kR8G8B8A8, 4, 1, 0},
    {139273, kA8, 1, 1, 0},
    {139314, kBC1, 4, 1, 0},
    {139315, kBC2, 4, 1, 0},
    {139316, kBC3, 4, 1, 0},
    {77825, kR8G8B8A8, 4, 1, 0},
    {77833, kA8, 1, 1, 0},
    {12338, kBC1, 4, 1, 0},
    {12339, kBC2, 4, 1, 0},
    {12340, kBC3, 4, 1, 0},
    {1048577, kR8G8B8A8, 4, 1, 0},
    {1048578, kB8G8R8A8, 4, 1, 0},
    {1048585, kA8, 1, 1, 0},
    {56, kPvrtcRgb2, 2, 1, 0},
    {54, kPvrtcRgb4, 4, 1, 0},
    {57, kPvrtcRgba2, 2, 1, 0},
    {55, kPvrtcRgba4, 4, 1, 0},
    {63, kAtitcRgb, 4, 1, 0},
    {64, kAtitcRgba, 4, 1, 0},
    {53, kBC7, 4, 1, 0},
};
}  // namespace

// A linear search. Kit format 0 does find a row, the empty one, so a non-null result does not yet
// mean a texture can be made: CreateTexture tests for device format 0 as well.
const BackEndFormatRecord* BackEndTextureFormats::Find(uint32_t kitFormat)
{
    for (const BackEndFormatRecord& record : kRecords)
        if (record.kitFormat == kitFormat)
            return &record;
    return nullptr;
}

const BackEndFormatRecord& BackEndTextureFormats::At(uint32_t index)
{
    return kRecords[index < kRecordCount ? index : 0];
}

uint32_t BackEndTextureFormats::FormatCaps(uint32_t kitFormat)
{
    const BackEndFormatRecord* record = Find(kitFormat);
    if (!record)
        return 0;
    const uint32_t low = kitFormat & 0xFFF;
    // The low 12 bits drop the flags above the base format: 139314 is 0x22032, so low is 50 and
    // the format counts as compressed. With the upload bit it reports 0x190, while kit format 1
    // reports 0x1B2.
    const uint32_t caps = low >= 50 && low <= 99 ? 0x110u : 0x132u;
    return caps | (record->uploadFromImage ? 0x80u : 0u);
}

// Not a full inverse of the table. Kit formats 3 and 4 share one device format, which comes back
// as 3, and every device format without a case, kA8 and kB8G8R8A8 among them, comes back as 1.
uint32_t BackEndTextureFormats::KitFormatOfDevice(uint8_t deviceFormat)
{
    switch (deviceFormat)
    {
    case kB8G8R8X8:
        return 3;
    case kBC1:
        return 50;
    case kBC2:
        return 51;
    case kBC3:
        return 52;
    case kBC7:
        return 53;
    case kPvrtcRgb4:
        return 54;
    case kPvrtcRgba4:
        return 55;
    case kPvrtcRgb2:
        return 56;
    case kPvrtcRgba2:
        return 57;
    case kAtitcRgb:
        return 63;
    case kAtitcRgba:
        return 64;
    default:
        return 1;
    }
}

uint32_t BackEndTextureFormats::PlaneCount(uint32_t kitFormat)
{
    return kitFormat == kPlanarYUV ? 3 : kitFormat == kPlanarYUVA ? 4 : 1;
}

void BackEndTextureFormats::PlaneSize(uint32_t kitFormat, uint32_t plane, uint32_t width, uint32_t height,
                                      uint32_t& planeWidth, uint32_t& planeHeight)
{
    const bool chroma = (kitFormat == kPlanarYUV || kitFormat == kPlanarYUVA) && (plane == 1 || plane == 2);
    // Adding 1 before halving keeps the last odd column or row: a width of 5 gives 3 chroma
    // texels, where plain halving would give 2.
    planeWidth = chroma ? (width + 1) / 2 : width;
    planeHeight = chroma ? (height + 1) / 2 : height;
    if (planeWidth == 0)
        planeWidth = 1;
    if (planeHeight == 0)
        planeHeight = 1;
}
}  // namespace movies

// The render back end's image formats: the fixed table from the interface kit's image formats to
// device formats (bytes per pixel, planes, the upload rule), the reverse mapping the image sources
// use, the usage capabilities the kit is told, and the planes' sizes. Constant data; any thread.
#pragma once

#include <cstdint>

namespace movies
{
struct BackEndFormatRecord
{
    uint32_t kitFormat;
    uint8_t deviceFormat;  // f3d format number; 0 for the empty record
    uint8_t bytesPerPixel;
    uint8_t uploadFromImage;  // 1 in every row
    uint8_t paletted;         // kit format 100: bytes index a palette of 32-bit entries
};

class BackEndTextureFormats
{
public:
    static constexpr uint32_t kRecordCount = 32;
    // Kit formats with more than one plane.
    static constexpr uint32_t kPlanarYUV = 200;
    static constexpr uint32_t kPlanarYUVA = 201;
    static constexpr uint32_t kPaletted = 100;

    // Null when the kit format has no row (no texture can be made of it).
    static const BackEndFormatRecord* Find(uint32_t kitFormat);
    static const BackEndFormatRecord& At(uint32_t index);
    // 0 without a row; else 0x110 for the compressed formats (low 12 bits 50-99), 0x132 for the
    // others, with 0x80 where the row uploads from the kit's image.
    static uint32_t FormatCaps(uint32_t kitFormat);
    // The kit format an engine texture of that device format is shown as.
    static uint32_t KitFormatOfDevice(uint8_t deviceFormat);
    // 3 for planar YUV, 4 for YUVA, 1 for every other format.
    static uint32_t PlaneCount(uint32_t kitFormat);
    // A plane's size: the chroma planes of planar formats are half the size (rounded up), the
    // luma and alpha planes full; never below 1.
    static void PlaneSize(uint32_t kitFormat, uint32_t plane, uint32_t width, uint32_t height, uint32_t& planeWidth,
                          uint32_t& planeHeight);
};
}  // namespace movies

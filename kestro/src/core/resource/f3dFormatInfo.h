// The engine's own pixel and vertex-element format numbers (f3dFormat, 0 to 130) and the constant
// table of their block shapes and element sizes. Numbers outside the table read as format 0.
#pragma once

#include <cstdint>

constexpr int32_t kf3dFormatCount = 131;

struct f3dFormatInfo
{
    uint8_t blockWidthShift;   // log2 of an element's width in pixels
    uint8_t blockHeightShift;  // log2 of an element's height in pixels
    uint8_t elementSize;       // bytes of one pixel, or of one block for compressed formats
    uint8_t wordSize;          // bytes of the storage word: 4, 2 or 1
    uint8_t sRGB;
    uint8_t depth;
    uint8_t stencil;
};

extern const f3dFormatInfo f3dFormatInfoTable[kf3dFormatCount];
extern const char* const f3dFormatNames[kf3dFormatCount];

// The table row of a format; formats outside 0..130 (from archive data) get the row of 0.
const f3dFormatInfo& f3dGetFormatInfo(int32_t format);
const char* f3dGetFormatName(int32_t format);
// The platform formats that stand for an engine format (GpuFormat numbers): the storage format a
// texture is made with (often typeless) and the view format of render-target, depth, unordered
// and buffer views, resolves and staging copies. 0: no platform form for that use.
struct f3dFormatPlatform
{
    uint8_t storageFormat;
    uint8_t viewFormat;
};
extern const f3dFormatPlatform f3dFormatPlatformTable[kf3dFormatCount];

uint32_t f3dGetStorageFormat(int32_t format);
uint32_t f3dGetViewFormat(int32_t format);
// What shaders read: the view format, with depth formats turned into their readable forms.
uint32_t f3dGetShaderResourceFormat(int32_t format);
// 0 no view format, 1 unsigned integer ("u" formats), 2 signed integer ("s"), 3 everything else
// with a view format (float, normalised, block-compressed).
uint32_t f3dGetComponentType(int32_t format);

// Bytes of one element; for format 0 (and for numbers outside the table) the default.
uint32_t GetFormatElementSize(int32_t format, uint32_t defaultSize);
// Elements across a width (or down a height) of pixels: ((w - 1) >> shift) + 1.
inline uint32_t f3dElementsAcross(uint32_t pixels, uint8_t shift) { return pixels ? ((pixels - 1) >> shift) + 1 : 0; }
// Bytes of tightly packed texture data in whole elements: mips halving from width x height (each
// count of elements rounded up), every mip holding `slices` slices. The layout of texture parts.
uint64_t f3dPackedTextureBytes(int32_t format, uint32_t width, uint32_t height, uint32_t mips, uint32_t slices);

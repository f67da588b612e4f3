// The format table: one row per f3dFormat in number order, and the formats' own names.
#include "kestro/src/core/resource/f3dFormatInfo.h"

#include "kestro/src/platform/gpu/GpuPlatform.h"

// A row's position is its format number and the trailing numbers are only comments, so inserting
// or moving a row renumbers what follows, and the names and platform tables must change in step.
// The first two values are the log2 of an element's width and height in pixels, and the third is
// its size in bytes. Row 97 {2, 2, 8} is a 4 by 4 block in 8 bytes; row 115 {4, 3, 32} is 16 by 8
// pixels in 32 bytes, which is 2 bits a pixel.
const f3dFormatInfo f3dFormatInfoTable[kf3dFormatCount] = {
    {0, 0, 0, 0, 0, 0, 0},  // 0 Unknown
    {0, 0, 16, 4, 0, 0, 0},  // 1 R32G32B32A32f_In32
    {0, 0, 16, 4, 0, 0, 0},  // 2 R32G32B32A32u_In32
    {0, 0, 16, 4, 0, 0, 0},  // 3 R32G32B32A32s_In32
    {0, 0, 16, 4, 0, 0, 0},  // 4 R32G32B32A32un_In32
    {0, 0, 16, 4, 0, 0, 0},  // 5 R32G32B32A32sn_In32
    {0, 0, 12, 4, 0, 0, 0},  // 6 R32G32B32f_In32
    {0, 0, 12, 4, 0, 0, 0},  // 7 R32G32B32u_In32
    {0, 0, 12, 4, 0, 0, 0},  // 8 R32G32B32s_In32
    {0, 0, 12, 4, 0, 0, 0},  // 9 R32G32B32un_In32
    {0, 0, 12, 4, 0, 0, 0},  // 10 R32G32B32sn_In32
    {0, 0, 8, 4, 0, 0, 0},  // 11 R32G32f_In32
    {0, 0, 8, 4, 0, 0, 0},  // 12 R32G32u_In32
    {0, 0, 8, 4, 0, 0, 0},  // 13 R32G32s_In32
    {0, 0, 8, 4, 0, 0, 0},  // 14 R32G32un_In32
    {0, 0, 8, 4, 0, 0, 0},  // 15 R32G32sn_In32
    {0, 0, 4, 4, 0, 0, 0},  // 16 R32f_In32
    {0, 0, 4, 4, 0, 0, 0},  // 17 R32u_In32
    {0, 0, 4, 4, 0, 0, 0},  // 18 R32s_In32
    {0, 0, 4, 4, 0, 0, 0},  // 19 R32un_In32
    {0, 0, 4, 4, 0, 0, 0},  // 20 R32sn_In32
    {0, 0, 4, 4, 0, 0, 0},  // 21 R11G11B10f_In32
    {0, 0, 4, 4, 0, 0, 0},  // 22 R11G11B10u_In32
    {0, 0, 4, 4, 0, 0, 0},  // 23 R11G11B10s_In32
    {0, 0, 4, 4, 0, 0, 0},  // 24 R11G11B10un_In32
    {0, 0, 4, 4, 0, 0, 0},  // 25 R11G11B10sn_In32
    {0, 0, 4, 4, 0, 0, 0},  // 26 R10G10B10fA2un_In32
    {0, 0, 4, 4, 0, 0, 0},  // 27 R10G10B10A2u_In32
    {0, 0, 4, 4, 0, 0, 0},  // 28 R10G10B10A2un_In32
    {0, 0, 4, 4, 0, 0, 0},  // 29 R10G10B10X2u_In32
    {0, 0, 4, 4, 0, 0, 0},  // 30 R10G10B10X2s_In32
    {0, 0, 4, 4, 0, 0, 0},  // 31 R10G10B10X2un_In32
    {0, 0, 4, 4, 0, 0, 0},  // 32 R10G10B10X2sn_In32
    {0, 0, 4, 4, 0, 0, 0},  // 33 R8G8B8A8u_In32
    {0, 0, 4, 4, 0, 0, 0},  // 34 R8G8B8A8s_In32
    {0, 0, 4, 4, 0, 0, 0},  // 35 R8G8B8A8un_In32
    {0, 0, 4, 4, 0, 0, 0},  // 36 R8G8B8A8sn_In32
    {0, 0, 4, 4, 1, 0, 0},  // 37 R8G8B8A8un_sRGB_In32
    {0, 0, 8, 2, 0, 0, 0},  // 38 R16G16B16A16f_In16
    {0, 0, 8, 2, 0, 0, 0},  // 39 R16G16B16A16u_In16
    {0, 0, 8, 2, 0, 0, 0},  // 40 R16G16B16A16s_In16
    {0, 0, 8, 2, 0, 0, 0},  // 41 R16G16B16A16un_In16
    {0, 0, 8, 2, 0, 0, 0},  // 42 R16G16B16A16sn_In16
    {0, 0, 4, 2, 0, 0, 0},  // 43 R16G16f_In16
    {0, 0, 4, 2, 0, 0, 0},  // 44 R16G16u_In16
    {0, 0, 4, 2, 0, 0, 0},  // 45 R16G16s_In16
    {0, 0, 4, 2, 0, 0, 0},  // 46 R16G16un_In16
    {0, 0, 4, 2, 0, 0, 0},  // 47 R16G16sn_In16
    {0, 0, 2, 2, 0, 0, 0},  // 48 R16f_In16
    {0, 0, 2, 2, 0, 0, 0},  // 49 R16u_In16
    {0, 0, 2, 2, 0, 0, 0},  // 50 R16s_In16
    {0, 0, 2, 2, 0, 0, 0},  // 51 R16un_In16
    {0, 0, 2, 2, 0, 0, 0},  // 52 R16sn_In16
    {0, 0, 2, 2, 0, 0, 0},  // 53 R8G8u_In16
    {0, 0, 2, 2, 0, 0, 0},  // 54 R8G8s_In16
    {0, 0, 2, 2, 0, 0, 0},  // 55 R8G8un_In16
    {0, 0, 2, 2, 0, 0, 0},  // 56 R8G8sn_In16
    {0, 0, 4, 1, 0, 0, 0},  // 57 R8G8B8A8u_In8
    {0, 0, 4, 1, 0, 0, 0},  // 58 R8G8B8A8s_In8
    {0, 0, 4, 1, 0, 0, 0},  // 59 R8G8B8A8un_In8
    {0, 0, 4, 1, 0, 0, 0},  // 60 R8G8B8A8sn_In8
    {0, 0, 4, 1, 1, 0, 0},  // 61 R8G8B8A8un_sRGB_In8
    {0, 0, 2, 1, 0, 0, 0},  // 62 R8G8u_In8
    {0, 0, 2, 1, 0, 0, 0},  // 63 R8G8s_In8
    {0, 0, 2, 1, 0, 0, 0},  // 64 R8G8un_In8
    {0, 0, 2, 1, 0, 0, 0},  // 65 R8G8sn_In8
    {0, 0, 1, 1, 0, 0, 0},  // 66 R8u_In8
    {0, 0, 1, 1, 0, 0, 0},  // 67 R8s_In8
    {0, 0, 1, 1, 0, 0, 0},  // 68 R8un_In8
    {0, 0, 1, 1, 0, 0, 0},  // 69 R8sn_In8
    {0, 0, 4, 4, 0, 0, 0},  // 70 B10G10R10A2un_In32
    {0, 0, 4, 4, 0, 0, 0},  // 71 B10G10R10X2un_In32
    {0, 0, 4, 1, 0, 0, 0},  // 72 B10G10R10A2un_In8
    {0, 0, 4, 1, 0, 0, 0},  // 73 B10G10R10X2un_In8
    {0, 0, 4, 4, 0, 0, 0},  // 74 B8G8R8A8un_In32
    {0, 0, 4, 4, 1, 0, 0},  // 75 B8G8R8A8un_sRGB_In32
    {0, 0, 4, 4, 0, 0, 0},  // 76 B8G8R8X8un_In32
    {0, 0, 4, 1, 0, 0, 0},  // 77 B8G8R8A8un_In8
    {0, 0, 4, 1, 1, 0, 0},  // 78 B8G8R8A8un_sRGB_In8
    {0, 0, 4, 1, 0, 0, 0},  // 79 B8G8R8X8un_In8
    {0, 0, 2, 2, 0, 0, 0},  // 80 B5G6R5un_In16
    {0, 0, 2, 2, 0, 0, 0},  // 81 B5G5R5A1un_In16
    {0, 0, 2, 2, 0, 0, 0},  // 82 B5G5R5X1un_In16
    {0, 0, 2, 2, 0, 0, 0},  // 83 B8G8un_In16
    {0, 0, 1, 1, 0, 0, 0},  // 84 B8un_In8
    {0, 0, 4, 4, 0, 1, 0},  // 85 D32un_In32
    {0, 0, 4, 4, 0, 1, 0},  // 86 D32f_In32
    {0, 0, 4, 4, 0, 1, 1},  // 87 D24unS8u_In32
    {0, 0, 4, 4, 0, 1, 1},  // 88 D24fS8u_In32
    {0, 0, 4, 4, 0, 1, 0},  // 89 D24unX8_In32
    {0, 0, 4, 4, 0, 1, 0},  // 90 D24fX8_In32
    {0, 0, 2, 2, 0, 1, 0},  // 91 D16un_In16
    {0, 0, 2, 2, 0, 1, 0},  // 92 D16f_In16
    {0, 0, 2, 2, 0, 0, 0},  // 93 L16un_In16
    {0, 0, 2, 2, 0, 0, 0},  // 94 L8A8un_In16
    {0, 0, 1, 1, 0, 0, 0},  // 95 L8un_In8
    {0, 0, 1, 1, 0, 0, 0},  // 96 A8un_In8
    {2, 2, 8, 1, 0, 0, 0},  // 97 BC_DXT1
    {2, 2, 8, 1, 1, 0, 0},  // 98 BC_DXT1_sRGB
    {2, 2, 16, 1, 0, 0, 0},  // 99 BC_DXT3
    {2, 2, 16, 1, 1, 0, 0},  // 100 BC_DXT3_sRGB
    {2, 2, 16, 1, 0, 0, 0},  // 101 BC_DXT5
    {2, 2, 16, 1, 1, 0, 0},  // 102 BC_DXT5_sRGB
    {2, 2, 8, 1, 0, 0, 0},  // 103 BC_DXT3A
    {2, 2, 8, 1, 0, 0, 0},  // 104 BC_DXT5A
    {2, 2, 16, 1, 0, 0, 0},  // 105 BC_DXN
    {0, 0, 6, 2, 0, 0, 0},  // 106 R16G16B16f_In16
    {0, 0, 4, 2, 0, 0, 0},  // 107 G16R16f_In16
    {0, 0, 1, 1, 0, 0, 0},  // 108 CompressedIndices
    {0, 0, 4, 4, 0, 0, 0},  // 109 R10G10B10A2sn_In32
    {0, 0, 2, 2, 0, 0, 0},  // 110 R4G4B4A4un_In16
    {0, 0, 2, 2, 0, 0, 0},  // 111 R5G6B5un_In16
    {0, 0, 2, 2, 0, 0, 0},  // 112 R5G5B5A1un_In16
    {2, 2, 8, 1, 0, 0, 0},  // 113 BC_ETC1_RGB8
    {3, 3, 32, 1, 0, 0, 0},  // 114 BC_RGB_PVRTC_4BPPV1
    {4, 3, 32, 1, 0, 0, 0},  // 115 BC_RGB_PVRTC_2BPPV1
    {3, 3, 32, 1, 0, 0, 0},  // 116 BC_RGBA_PVRTC_4BPPV1
    {4, 3, 32, 1, 0, 0, 0},  // 117 BC_RGBA_PVRTC_2BPPV1
    {2, 2, 8, 1, 0, 0, 0},  // 118 BC_RGB_ATITC
    {2, 2, 16, 1, 0, 0, 0},  // 119 BC_RGBA_ATITC
    {1, 0, 4, 1, 0, 0, 0},  // 120 G8R8_G8B8un
    {2, 2, 8, 1, 0, 0, 0},  // 121 BC_BC4_UNORM
    {2, 2, 8, 1, 0, 0, 0},  // 122 BC_BC4_SNORM
    {2, 2, 16, 1, 0, 0, 0},  // 123 BC_BC5_UNORM
    {2, 2, 16, 1, 0, 0, 0},  // 124 BC_BC5_SNORM
    {2, 2, 16, 1, 0, 0, 0},  // 125 BC_BC6_UF16
    {2, 2, 16, 1, 0, 0, 0},  // 126 BC_BC6_SF16
    {2, 2, 16, 1, 0, 0, 0},  // 127 BC_BC7_UNORM
    {2, 2, 16, 1, 0, 0, 0},  // 128 BC_BC7_UNORM_SRGB
    {0, 0, 8, 4, 0, 1, 1},  // 129 D32fS8u_In32
    {0, 0, 8, 2, 0, 0, 0},  // 130 B16G16R16A16f_In16
};

// These strings are more than labels: f3dGetComponentType parses them, so respelling one can
// change the number kind reported for that format. The order must match f3dFormatInfoTable row for
// row. A list shorter than kf3dFormatCount still compiles and leaves null pointers at the end,
// which that parser would dereference.
const char* const f3dFormatNames[kf3dFormatCount] = {
    "Unknown",
    "R32G32B32A32f_In32",
    "R32G32B32A32u_In32",
    "R32G32B32A32s_In32",
    "R32G32B32A32un_In32",
    "R32G32B32A32sn_In32",
    "R32G32B32f_In32",
    "R32G32B32u_In32",
    "R32G32B32s_In32",
    "R32G32B32un_In32",
    "R32G32B32sn_In32",
    "R32G32f_In32",
    "R32G32u_In32",
    "R32G32s_In32",
    "R32G32un_In32",
    "R32G32sn_In32",
    "R32f_In32",
    "R32u_In32",
    "R32s_In32",
    "R32un_In32",
    "R32sn_In32",
    "R11G11B10f_In32",
    "R11G11B10u_In32",
    "R11G11B10s_In32",
    "R11G11B10un_In32",
    "R11G11B10sn_In32",
    "R10G10B10fA2un_In32",
    "R10G10B10A2u_In32",
    "R10G10B10A2un_In32",
    "R10G10B10X2u_In32",
    "R10G10B10X2s_In32",
    "R10G10B10X2un_In32",
    "R10G10B10X2sn_In32",
    "R8G8B8A8u_In32",
    "R8G8B8A8s_In32",
    "R8G8B8A8un_In32",
    "R8G8B8A8sn_In32",
    "R8G8B8A8un_sRGB_In32",
    "R16G16B16A16f_In16",
    "R16G16B16A16u_In16",
    "R16G16B16A16s_In16",
    "R16G16B16A16un_In16",
    "R16G16B16A16sn_In16",
    "R16G16f_In16",
    "R16G16u_In16",
    "R16G16s_In16",
    "R16G16un_In16",
    "R16G16sn_In16",
    "R16f_In16",
    "R16u_In16",
    "R16s_In16",
    "R16un_In16",
    "R16sn_In16",
    "R8G8u_In16",
    "R8G8s_In16",
    "R8G8un_In16",
    "R8G8sn_In16",
    "R8G8B8A8u_In8",
    "R8G8B8A8s_In8",
    "R8G8B8A8un_In8",
    "R8G8B8A8sn_In8",
    "R8G8B8A8un_sRGB_In8",
    "R8G8u_In8",
    "R8G8s_In8",
    "R8G8un_In8",
    "R8G8sn_In8",
    "R8u_In8",
    "R8s_In8",
    "R8un_In8",
    "R8sn_In8",
    "B10G10R10A2un_In32",
    "B10G10R10X2un_In32",
    "B10G10R10A2un_In8",
    "B10G10R10X2un_In8",
    "B8G8R8A8un_In32",
    "B8G8R8A8un_sRGB_In32",
    "B8G8R8X8un_In32",
    "B8G8R8A8un_In8",
    "B8G8R8A8un_sRGB_In8",
    "B8G8R8X8un_In8",
    "B5G6R5un_In16",
    "B5G5R5A1un_In16",
    "B5G5R5X1un_In16",
    "B8G8un_In16",
    "B8un_In8",
    "D32un_In32",
    "D32f_In32",
    "D24unS8u_In32",
    "D24fS8u_In32",
    "D24unX8_In32",
    "D24fX8_In32",
    "D16un_In16",
    "D16f_In16",
    "L16un_In16",
    "L8A8un_In16",
    "L8un_In8",
    "A8un_In8",
    "BC_DXT1",
    "BC_DXT1_sRGB",
    "BC_DXT3",
    "BC_DXT3_sRGB",
    "BC_DXT5",
    "BC_DXT5_sRGB",
    "BC_DXT3A",
    "BC_DXT5A",
    "BC_DXN",
    "R16G16B16f_In16",
    "G16R16f_In16",
    "CompressedIndices",
    "R10G10B10A2sn_In32",
    "R4G4B4A4un_In16",
    "R5G6B5un_In16",
    "R5G5B5A1un_In16",
    "BC_ETC1_RGB8",
    "BC_RGB_PVRTC_4BPPV1",
    "BC_RGB_PVRTC_2BPPV1",
    "BC_RGBA_PVRTC_4BPPV1",
    "BC_RGBA_PVRTC_2BPPV1",
    "BC_RGB_ATITC",
    "BC_RGBA_ATITC",
    "G8R8_G8B8un",
    "BC_BC4_UNORM",
    "BC_BC4_SNORM",
    "BC_BC5_UNORM",
    "BC_BC5_SNORM",
    "BC_BC6_UF16",
    "BC_BC6_SF16",
    "BC_BC7_UNORM",
    "BC_BC7_UNORM_SRGB",
    "D32fS8u_In32",
    "B16G16R16A16f_In16",
};

// The result is a reference into the constant table, so it needs no null check, stays valid for
// the life of the program and must not be freed. A number outside the table gives row 0, whose
// element size is 0, so sizes computed from it come out as 0 instead of failing.
const f3dFormatInfo& f3dGetFormatInfo(int32_t format)
{
    // Both bounds are needed because the number is signed: -1 would pass the upper test alone and
    // index before the table. Here -1 and kf3dFormatCount both select row 0, while 130 selects its
    // own row.
    return f3dFormatInfoTable[format >= 0 && format < kf3dFormatCount ? format : 0];
}

// An out-of-range number is indistinguishable from format 0 here, as both return "Unknown". The
// string is a literal with static lifetime, so callers may keep the pointer.
const char* f3dGetFormatName(int32_t format)
{
    return f3dFormatNames[format >= 0 && format < kf3dFormatCount ? format : 0];
}

// Unlike f3dGetFormatInfo, which reports a size of 0 for a number it does not know, this lets the
// caller choose the answer. The default is returned unchanged, even when it is 0, and it never
// replaces a size from the table: row 0 is the one row with a zero size, and it is turned away by
// the test below.
uint32_t GetFormatElementSize(int32_t format, uint32_t defaultSize)
{
    // Texture records in archive data carry format numbers: an unknown number answers as 0 does.
    if (format <= 0 || format >= kf3dFormatCount)
        return defaultSize;
    // The size belongs to one element, not always to one pixel. Format 59 gives 4 for a single
    // pixel, but format 97 gives 8 for a whole 4 by 4 block, so it has to be multiplied by a count
    // of blocks there.
    return f3dFormatInfoTable[format].elementSize;
}

// The first column is the format for the resource's storage, the second the one for a typed view
// of it. Storage is typeless where the row's family has such a format, so that several views can
// share one layout: rows 33 to 37 differ only in the view. Rows such as 21 and 121 name the same
// typed format twice. The mapping cannot be reversed, since formats 35 and 59 have identical rows.
const f3dFormatPlatform f3dFormatPlatformTable[kf3dFormatCount] = {
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 0
    {kGpuFormat_R32G32B32A32_TYPELESS, kGpuFormat_R32G32B32A32_FLOAT},  // 1
    {kGpuFormat_R32G32B32A32_TYPELESS, kGpuFormat_R32G32B32A32_UINT},  // 2
    {kGpuFormat_R32G32B32A32_TYPELESS, kGpuFormat_R32G32B32A32_SINT},  // 3
    {kGpuFormat_R32G32B32A32_TYPELESS, kGpuFormat_UNKNOWN},  // 4
    {kGpuFormat_R32G32B32A32_TYPELESS, kGpuFormat_UNKNOWN},  // 5
    {kGpuFormat_R32G32B32_TYPELESS, kGpuFormat_R32G32B32_FLOAT},  // 6
    {kGpuFormat_R32G32B32_TYPELESS, kGpuFormat_R32G32B32_UINT},  // 7
    {kGpuFormat_R32G32B32_TYPELESS, kGpuFormat_R32G32B32_SINT},  // 8
    {kGpuFormat_R32G32B32_TYPELESS, kGpuFormat_UNKNOWN},  // 9
    {kGpuFormat_R32G32B32_TYPELESS, kGpuFormat_UNKNOWN},  // 10
    {kGpuFormat_R32G32_TYPELESS, kGpuFormat_R32G32_FLOAT},  // 11
    {kGpuFormat_R32G32_TYPELESS, kGpuFormat_R32G32_UINT},  // 12
    {kGpuFormat_R32G32_TYPELESS, kGpuFormat_R32G32_SINT},  // 13
    {kGpuFormat_R32G32_TYPELESS, kGpuFormat_UNKNOWN},  // 14
    {kGpuFormat_R32G32_TYPELESS, kGpuFormat_UNKNOWN},  // 15
    {kGpuFormat_R32_TYPELESS, kGpuFormat_R32_FLOAT},  // 16
    {kGpuFormat_R32_TYPELESS, kGpuFormat_R32_UINT},  // 17
    {kGpuFormat_R32_TYPELESS, kGpuFormat_R32_SINT},  // 18
    {kGpuFormat_R32_TYPELESS, kGpuFormat_UNKNOWN},  // 19
    {kGpuFormat_R32_TYPELESS, kGpuFormat_UNKNOWN},  // 20
    {kGpuFormat_R11G11B10_FLOAT, kGpuFormat_R11G11B10_FLOAT},  // 21
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 22
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 23
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 24
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 25
    {kGpuFormat_R10G10B10A2_TYPELESS, kGpuFormat_UNKNOWN},  // 26
    {kGpuFormat_R10G10B10A2_TYPELESS, kGpuFormat_UNKNOWN},  // 27
    {kGpuFormat_R10G10B10A2_TYPELESS, kGpuFormat_R10G10B10A2_UNORM},  // 28
    {kGpuFormat_R10G10B10A2_TYPELESS, kGpuFormat_UNKNOWN},  // 29
    {kGpuFormat_R10G10B10A2_TYPELESS, kGpuFormat_UNKNOWN},  // 30
    {kGpuFormat_R10G10B10A2_TYPELESS, kGpuFormat_UNKNOWN},  // 31
    {kGpuFormat_R10G10B10A2_TYPELESS, kGpuFormat_UNKNOWN},  // 32
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_UINT},  // 33
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_SINT},  // 34
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_UNORM},  // 35
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_SNORM},  // 36
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_UNORM_SRGB},  // 37
    {kGpuFormat_R16G16B16A16_TYPELESS, kGpuFormat_R16G16B16A16_FLOAT},  // 38
    {kGpuFormat_R16G16B16A16_TYPELESS, kGpuFormat_R16G16B16A16_UINT},  // 39
    {kGpuFormat_R16G16B16A16_TYPELESS, kGpuFormat_R16G16B16A16_SINT},  // 40
    {kGpuFormat_R16G16B16A16_TYPELESS, kGpuFormat_R16G16B16A16_UNORM},  // 41
    {kGpuFormat_R16G16B16A16_TYPELESS, kGpuFormat_R16G16B16A16_SNORM},  // 42
    {kGpuFormat_R16G16_TYPELESS, kGpuFormat_R16G16_FLOAT},  // 43
    {kGpuFormat_R16G16_TYPELESS, kGpuFormat_R16G16_UINT},  // 44
    {kGpuFormat_R16G16_TYPELESS, kGpuFormat_R16G16_SINT},  // 45
    {kGpuFormat_R16G16_TYPELESS, kGpuFormat_R16G16_UNORM},  // 46
    {kGpuFormat_R16G16_TYPELESS, kGpuFormat_R16G16_SNORM},  // 47
    {kGpuFormat_R16_TYPELESS, kGpuFormat_R16_FLOAT},  // 48
    {kGpuFormat_R16_TYPELESS, kGpuFormat_R16_UINT},  // 49
    {kGpuFormat_R16_TYPELESS, kGpuFormat_R16_SINT},  // 50
    {kGpuFormat_R16_TYPELESS, kGpuFormat_R16_UNORM},  // 51
    {kGpuFormat_R16_TYPELESS, kGpuFormat_R16_SNORM},  // 52
    {kGpuFormat_R8G8_TYPELESS, kGpuFormat_R8G8_UINT},  // 53
    {kGpuFormat_R8G8_TYPELESS, kGpuFormat_R8G8_SINT},  // 54
    {kGpuFormat_R8G8_TYPELESS, kGpuFormat_R8G8_UNORM},  // 55
    {kGpuFormat_R8G8_TYPELESS, kGpuFormat_R8G8_SNORM},  // 56
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_UINT},  // 57
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_SINT},  // 58
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_UNORM},  // 59
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_SNORM},  // 60
    {kGpuFormat_R8G8B8A8_TYPELESS, kGpuFormat_R8G8B8A8_UNORM_SRGB},  // 61
    {kGpuFormat_R8G8_TYPELESS, kGpuFormat_UNKNOWN},  // 62
    {kGpuFormat_R8G8_TYPELESS, kGpuFormat_UNKNOWN},  // 63
    {kGpuFormat_R8G8_TYPELESS, kGpuFormat_UNKNOWN},  // 64
    {kGpuFormat_R8G8_TYPELESS, kGpuFormat_R8G8_SNORM},  // 65
    {kGpuFormat_R8_TYPELESS, kGpuFormat_R8_UINT},  // 66
    {kGpuFormat_R8_TYPELESS, kGpuFormat_R8_SINT},  // 67
    {kGpuFormat_R8_TYPELESS, kGpuFormat_R8_UNORM},  // 68
    {kGpuFormat_R8_TYPELESS, kGpuFormat_R8_SNORM},  // 69
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 70
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 71
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 72
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 73
    {kGpuFormat_B8G8R8A8_TYPELESS, kGpuFormat_B8G8R8A8_UNORM},  // 74
    {kGpuFormat_B8G8R8A8_TYPELESS, kGpuFormat_B8G8R8A8_UNORM_SRGB},  // 75
    {kGpuFormat_B8G8R8X8_TYPELESS, kGpuFormat_B8G8R8X8_UNORM},  // 76
    {kGpuFormat_B8G8R8A8_TYPELESS, kGpuFormat_B8G8R8A8_UNORM},  // 77
    {kGpuFormat_B8G8R8A8_TYPELESS, kGpuFormat_B8G8R8A8_UNORM_SRGB},  // 78
    {kGpuFormat_B8G8R8X8_TYPELESS, kGpuFormat_B8G8R8X8_UNORM},  // 79
    {kGpuFormat_B5G6R5_UNORM, kGpuFormat_B5G6R5_UNORM},  // 80
    {kGpuFormat_B5G5R5A1_UNORM, kGpuFormat_B5G5R5A1_UNORM},  // 81
    {kGpuFormat_B5G5R5A1_UNORM, kGpuFormat_B5G5R5A1_UNORM},  // 82
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 83
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 84
    {kGpuFormat_R32_TYPELESS, kGpuFormat_UNKNOWN},  // 85
    {kGpuFormat_R32_TYPELESS, kGpuFormat_D32_FLOAT},  // 86
    {kGpuFormat_R24G8_TYPELESS, kGpuFormat_D24_UNORM_S8_UINT},  // 87
    {kGpuFormat_R24G8_TYPELESS, kGpuFormat_UNKNOWN},  // 88
    {kGpuFormat_R24G8_TYPELESS, kGpuFormat_D24_UNORM_S8_UINT},  // 89
    {kGpuFormat_R24G8_TYPELESS, kGpuFormat_UNKNOWN},  // 90
    {kGpuFormat_R16_TYPELESS, kGpuFormat_D16_UNORM},  // 91
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 92
    {kGpuFormat_R16_TYPELESS, kGpuFormat_R16_UNORM},  // 93
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 94
    {kGpuFormat_R8_TYPELESS, kGpuFormat_R8_UNORM},  // 95
    {kGpuFormat_A8_UNORM, kGpuFormat_A8_UNORM},  // 96
    {kGpuFormat_BC1_TYPELESS, kGpuFormat_BC1_UNORM},  // 97
    {kGpuFormat_BC1_TYPELESS, kGpuFormat_BC1_UNORM_SRGB},  // 98
    {kGpuFormat_BC2_TYPELESS, kGpuFormat_BC2_UNORM},  // 99
    {kGpuFormat_BC2_TYPELESS, kGpuFormat_BC2_UNORM_SRGB},  // 100
    {kGpuFormat_BC3_TYPELESS, kGpuFormat_BC3_UNORM},  // 101
    {kGpuFormat_BC3_TYPELESS, kGpuFormat_BC3_UNORM_SRGB},  // 102
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 103
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 104
    {kGpuFormat_BC5_TYPELESS, kGpuFormat_BC5_UNORM},  // 105
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 106
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 107
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 108
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 109
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 110
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 111
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 112
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 113
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 114
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 115
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 116
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 117
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 118
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 119
    {kGpuFormat_G8R8_G8B8_UNORM, kGpuFormat_G8R8_G8B8_UNORM},  // 120
    {kGpuFormat_BC4_UNORM, kGpuFormat_BC4_UNORM},  // 121
    {kGpuFormat_BC4_SNORM, kGpuFormat_BC4_SNORM},  // 122
    {kGpuFormat_BC5_UNORM, kGpuFormat_BC5_UNORM},  // 123
    {kGpuFormat_BC5_SNORM, kGpuFormat_BC5_SNORM},  // 124
    {kGpuFormat_BC6H_UF16, kGpuFormat_BC6H_UF16},  // 125
    {kGpuFormat_BC6H_SF16, kGpuFormat_BC6H_SF16},  // 126
    {kGpuFormat_BC7_UNORM, kGpuFormat_BC7_UNORM},  // 127
    {kGpuFormat_BC7_UNORM_SRGB, kGpuFormat_BC7_UNORM_SRGB},  // 128
    {kGpuFormat_R32G8X24_TYPELESS, kGpuFormat_D32_FLOAT_S8X24_UINT},  // 129
    {kGpuFormat_UNKNOWN, kGpuFormat_UNKNOWN},  // 130
};

// A known storage format does not promise a usable view: format 4 has typeless 32-bit storage, yet
// its view is kGpuFormat_UNKNOWN. Callers that need both must test both.
uint32_t f3dGetStorageFormat(int32_t format)
{
    // Row 0 holds kGpuFormat_UNKNOWN in both columns, so a number outside the table and a format
    // with no platform equivalent give the same answer.
    return f3dFormatPlatformTable[format >= 0 && format < kf3dFormatCount ? format : 0].storageFormat;
}

// For depth formats this is the depth-stencil form, such as kGpuFormat_D32_FLOAT for format 86.
// Shader reads go through f3dGetShaderResourceFormat, which starts from this value and replaces
// the depth forms.
uint32_t f3dGetViewFormat(int32_t format)
{
    // Format 87 gives kGpuFormat_D24_UNORM_S8_UINT, and so does 89, whose name has no stencil
    // part; the view format alone therefore does not tell these two apart.
    return f3dFormatPlatformTable[format >= 0 && format < kf3dFormatCount ? format : 0].viewFormat;
}

// Only formats 86, 87, 89, 91 and 129 get an answer different from their view format. A depth
// format cannot be bound for shader reads as it stands, so each is replaced by a colour format
// that reads the depth bits from the same typeless storage.
uint32_t f3dGetShaderResourceFormat(int32_t format)
{
    uint32_t view = f3dGetViewFormat(format);
    // The switch works on the platform format, not on the format number, so a new table row that
    // uses one of these depth views is covered without a change here. A new depth view format
    // needs its own case, or it would fall through to the default and be returned as a depth
    // format.
    switch (view)
    {
    // Each replacement has to stay in the typeless family that the platform table gives as
    // storage. Format 129 is stored as kGpuFormat_R32G8X24_TYPELESS, so its depth is read as a
    // 32-bit float and the stencil and padding bits are left out of the view.
    case kGpuFormat_D32_FLOAT_S8X24_UINT:
        return kGpuFormat_R32_FLOAT_X8X24_TYPELESS;
    case kGpuFormat_D32_FLOAT:
        return kGpuFormat_R32_FLOAT;
    // The depth sits in the 24-bit part and is read as a normalized value; the 8 stencil bits are
    // not visible through this format.
    case kGpuFormat_D24_UNORM_S8_UINT:
        return kGpuFormat_R24_UNORM_X8_TYPELESS;
    case kGpuFormat_D16_UNORM:
        return kGpuFormat_R16_UNORM;
    // Colour and block formats are already readable as they are. kGpuFormat_UNKNOWN also passes
    // through here, so a format without a view stays recognizable to the caller.
    default:
        return view;
    }
}

// Returns 0 for a format without a view, 1 for unsigned integers, 2 for signed integers and 3 for
// whatever reads as a float. The kind comes from the text in f3dFormatNames, so the answer depends
// on how a name is spelled as well as on the platform table.
uint32_t f3dGetComponentType(int32_t format)
{
    // This test comes before the name is looked at because a name can promise a kind the platform
    // cannot show: format 27, R10G10B10A2u_In32, ends in "u" but has no view, so the answer is 0
    // and not 1. It relies on kGpuFormat_UNKNOWN being 0.
    if (f3dGetViewFormat(format) == 0)
        return 0;
    // The kind is the letters after the last channel width in the name: "u" and "s" are the
    // integer kinds; "un", "sn", "f" and the block formats read as floats.
    const char* name = f3dGetFormatName(format);
    const char* end = name;
    // The scan stops at the first underscore so that suffixes such as "_In16" or "_sRGB_In8" do
    // not supply the last digit. The terminator test covers names without an underscore, such as
    // "CompressedIndices".
    while (*end && *end != '_')
        ++end;
    const char* kind = end;
    // Walking back from the end finds the last digit before the underscore. For "R16G16u_In16" the
    // part examined is "R16G16u" and the walk leaves "u"; for "R8G8B8A8un_sRGB_In8" it leaves
    // "un". The test against name comes first so that kind[-1] is not read before the string:
    // "BC_DXT1" has no digit in "BC" and stops at the start.
    while (kind > name && !(kind[-1] >= '0' && kind[-1] <= '9'))
        --kind;
    // The length can be 0, as for "G8R8_G8B8un", where the underscore directly follows a digit.
    // The length test in the conditions below then fails and the format counts as a float kind.
    size_t n = size_t(end - kind);
    // The length has to be exactly 1, because "un" also starts with "u" but is a normalized format
    // that shaders read as a float.
    if (n == 1 && kind[0] == 'u')
        return 1;
    // The same holds for "sn": format 40, ending in "s", gives 2, while format 42, ending in "sn",
    // gives 3.
    if (n == 1 && kind[0] == 's')
        return 2;
    return 3;
}

// Sums the bytes of a mip chain with nothing added between rows, levels or slices, so the result
// is not the size of a layout that aligns its rows. Zero mips or slices give 0, and so does an
// unknown format, through the zero element size of row 0.
uint64_t f3dPackedTextureBytes(int32_t format, uint32_t width, uint32_t height, uint32_t mips, uint32_t slices)
{
    const f3dFormatInfo& info = f3dGetFormatInfo(format);
    // The counts are in elements, so a block format is measured in blocks from here on and
    // elementSize applies without a further division. They are kept in 64 bits so that the product
    // in the loop is too: 16384 by 16384 elements of 16 bytes are 4294967296 bytes, one more than
    // 32 bits can hold.
    uint64_t across = f3dElementsAcross(width, info.blockWidthShift);
    uint64_t down = f3dElementsAcross(height, info.blockHeightShift);
    uint64_t bytes = 0;
    // Testing across and down keeps an empty dimension out of the halving step, where 0 - 1 would
    // wrap to a huge count. Once non-zero they never reach 0, so the mip count alone ends the
    // loop, and levels requested beyond the 1 by 1 element are still counted at one element each.
    for (uint32_t m = 0; m < mips && across && down; ++m)
    {
        // Each level is counted for all slices at once. Starting from 64 by 64 elements of 8 bytes
        // with one slice, three levels add 32768, 8192 and 2048, for a total of 43008.
        bytes += across * down * info.elementSize * slices;
        // This halves and rounds up, so 5 elements become 3, then 2, then 1, and 1 stays 1. A
        // plain shift would give 2 after 5 and 0 after 1, which would change the total and end the
        // loop early.
        across = ((across - 1) >> 1) + 1;
        down = ((down - 1) >> 1) + 1;
    }
    return bytes;
}

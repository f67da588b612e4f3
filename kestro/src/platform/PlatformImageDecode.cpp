// Image decoding. Binary PNM (the height maps' format, 8 or 16 bits a sample, big-endian as the
// format states) is read here; the other formats go through stb_image, its header checked
// (stbi_info) and its size bounded before any pixel is decoded, pixels read in the file's own
// channel count and depth and widened to ARGB words here, never by stb's channel converters.
#include "kestro/src/platform/PlatformImageDecode.h"

#include <stb/stb_image.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The most bytes a picture file may hold: the largest picture, four 16-bit channels, and room.
constexpr uint64_t kMaxBitmapFileBytes = kPlatformBitmapMaxPixels * 8 + (1u << 20);

void SetDecodeWhy(const char** why, const char* reason)
{
    if (why)
        *why = reason;
}

bool BitmapSizeIsTaken(uint64_t w, uint64_t h)
{
    return w <= kPlatformBitmapMaxSide && h <= kPlatformBitmapMaxSide && w * h <= kPlatformBitmapMaxPixels;
}

uint32_t* AllocateArgb(uint64_t count) { return static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t))); }

// Samples of one depth, channels 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA), as ARGB.
template <typename Sample, int Shift>
void WidenToArgb(const Sample* src, int channels, uint64_t count, uint32_t* dst)
{
    for (uint64_t i = 0; i < count; ++i, src += channels)
    {
        const uint32_t c0 = uint32_t(src[0] >> Shift);
        uint32_t r = c0, g = c0, b = c0, a = 0xFF;
        if (channels >= 3)
        {
            g = uint32_t(src[1] >> Shift);
            b = uint32_t(src[2] >> Shift);
        }
        if (channels == 2)
            a = uint32_t(src[1] >> Shift);
        else if (channels == 4)
            a = uint32_t(src[3] >> Shift);
        dst[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

// One header number of a PNM file, after white space and '#' comments; false past the end or
// on a number above 65535 x 65535.
bool ReadPnmNumber(const uint8_t* data, size_t size, size_t& at, uint64_t& value)
{
    for (;;)
    {
        while (at < size && (data[at] == ' ' || data[at] == '\t' || data[at] == '\n' || data[at] == '\r' || data[at] == '\f' ||
                             data[at] == '\v'))
            ++at;
        if (at < size && data[at] == '#')
        {
            while (at < size && data[at] != '\n' && data[at] != '\r')
                ++at;
            continue;
        }
        break;
    }
    if (at >= size || data[at] < '0' || data[at] > '9')
        return false;
    value = 0;
    while (at < size && data[at] >= '0' && data[at] <= '9')
    {
        value = value * 10 + uint64_t(data[at++] - '0');
        if (value > 0xFFFFFFFFull)
            return false;
    }
    return true;
}

// P5 (grey) and P6 (RGB), maxval 1..65535: samples scale to 0..255, rounded.
bool DecodePnm(const uint8_t* data, size_t size, PlatformBitmap& out, const char** why)
{
    const int channels = data[1] == '5' ? 1 : 3;
    size_t at = 2;
    uint64_t w = 0, h = 0, maxval = 0;
    if (!ReadPnmNumber(data, size, at, w) || !ReadPnmNumber(data, size, at, h) || !ReadPnmNumber(data, size, at, maxval) ||
        at >= size || w == 0 || h == 0 || maxval == 0 || maxval > 65535)
    {
        SetDecodeWhy(why, "the picture's header is damaged");
        return false;
    }
    ++at;  // the one white-space byte before the samples
    if (!BitmapSizeIsTaken(w, h))
    {
        SetDecodeWhy(why, "the picture is larger than the decoder takes");
        return false;
    }
    const uint64_t bytesPerSample = maxval > 255 ? 2 : 1;
    const uint64_t count = w * h;
    if (uint64_t(size - at) < count * uint64_t(channels) * bytesPerSample)
    {
        SetDecodeWhy(why, "the picture's data is damaged");
        return false;
    }
    uint32_t* argb = AllocateArgb(count);
    if (!argb)
    {
        SetDecodeWhy(why, "out of memory");
        return false;
    }
    const uint8_t* p = data + at;
    auto sample = [&]() {
        uint32_t v = *p++;
        if (bytesPerSample == 2)
            v = (v << 8) | *p++;
        if (v > maxval)
            v = uint32_t(maxval);
        return (v * 255 + uint32_t(maxval / 2)) / uint32_t(maxval);
    };
    for (uint64_t i = 0; i < count; ++i)
    {
        const uint32_t r = sample();
        const uint32_t g = channels == 3 ? sample() : r;
        const uint32_t b = channels == 3 ? sample() : r;
        argb[i] = 0xFF000000u | (r << 16) | (g << 8) | b;
    }
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.argb = argb;
    return true;
}

bool DecodeWithStb(const uint8_t* data, size_t size, PlatformBitmap& out, const char** why)
{
    int w = 0, h = 0, channels = 0;
    if (size > size_t(0x7FFFFFFF) || !stbi_info_from_memory(data, int(size), &w, &h, &channels))
    {
        SetDecodeWhy(why, "not a picture the decoder reads");
        return false;
    }
    if (w <= 0 || h <= 0 || channels < 1 || channels > 4)
    {
        SetDecodeWhy(why, "the picture's header is damaged");
        return false;
    }
    if (!BitmapSizeIsTaken(uint64_t(w), uint64_t(h)))
    {
        SetDecodeWhy(why, "the picture is larger than the decoder takes");
        return false;
    }
    const bool is16 = stbi_is_16_bit_from_memory(data, int(size)) != 0;
    int dw = 0, dh = 0, dc = 0;
    void* pixels = is16 ? static_cast<void*>(stbi_load_16_from_memory(data, int(size), &dw, &dh, &dc, 0))
                        : static_cast<void*>(stbi_load_from_memory(data, int(size), &dw, &dh, &dc, 0));
    // The buffer holds dw x dh x dc samples: it must be the picture the header described.
    if (!pixels || dw != w || dh != h || dc != channels)
    {
        if (pixels)
            stbi_image_free(pixels);
        SetDecodeWhy(why, "the picture's data is damaged");
        return false;
    }
    const uint64_t count = uint64_t(w) * uint64_t(h);
    uint32_t* argb = AllocateArgb(count);
    if (!argb)
    {
        stbi_image_free(pixels);
        SetDecodeWhy(why, "out of memory");
        return false;
    }
    if (is16)
        WidenToArgb<uint16_t, 8>(static_cast<const uint16_t*>(pixels), channels, count, argb);
    else
        WidenToArgb<uint8_t, 0>(static_cast<const uint8_t*>(pixels), channels, count, argb);
    stbi_image_free(pixels);
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.argb = argb;
    return true;
}
} // namespace

bool PlatformLoadBitmap(const char* path, PlatformBitmap& out, const char** why)
{
    out = PlatformBitmap{};
    if (!path)
    {
        SetDecodeWhy(why, "no file named");
        return false;
    }
    FILE* file = std::fopen(path, "rb");
    if (!file)
    {
        SetDecodeWhy(why, errno == ENOENT ? "the file is missing" : "the file cannot be opened");
        return false;
    }
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0)
    {
        std::fclose(file);
        SetDecodeWhy(why, "the file cannot be read");
        return false;
    }
    if (uint64_t(size) > kMaxBitmapFileBytes)
    {
        std::fclose(file);
        SetDecodeWhy(why, "the picture is larger than the decoder takes");
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(std::malloc(size_t(size) + 1));
    const bool read = bytes && std::fread(bytes, 1, size_t(size), file) == size_t(size);
    std::fclose(file);
    if (!read)
    {
        std::free(bytes);
        SetDecodeWhy(why, bytes ? "the file cannot be read" : "out of memory");
        return false;
    }
    const bool decoded = PlatformDecodeBitmap(bytes, size_t(size), out, why);
    std::free(bytes);
    return decoded;
}

bool PlatformDecodeBitmap(const uint8_t* data, size_t size, PlatformBitmap& out, const char** why)
{
    out = PlatformBitmap{};
    if (!data || size == 0)
    {
        SetDecodeWhy(why, "the file is empty");
        return false;
    }
    if (size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6'))
        return DecodePnm(data, size, out, why);
    return DecodeWithStb(data, size, out, why);
}

void PlatformFreeBitmap(PlatformBitmap& bitmap)
{
    std::free(bitmap.argb);
    bitmap = PlatformBitmap{};
}

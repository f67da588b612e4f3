// Image decoding through stb_image: every picture is asked for as four 8-bit channels and turned
// into ARGB words in place.
#include "kestro/src/platform/PlatformImageDecode.h"

#include <stb/stb_image.h>

bool PlatformLoadBitmap(const char* path, PlatformBitmap& out)
{
    out = PlatformBitmap{};
    if (!path)
        return false;
    int w = 0, h = 0, channels = 0;
    stbi_uc* rgba = stbi_load(path, &w, &h, &channels, 4);
    if (!rgba)
        return false;
    if (w <= 0 || h <= 0)
    {
        stbi_image_free(rgba);
        return false;
    }
    const uint64_t count = uint64_t(w) * uint64_t(h);
    for (uint64_t i = 0; i < count; ++i)
    {
        stbi_uc* p = rgba + i * 4;
        const stbi_uc r = p[0];
        p[0] = p[2];
        p[2] = r;
    }
    out.width = uint32_t(w);
    out.height = uint32_t(h);
    out.argb = reinterpret_cast<uint32_t*>(rgba);
    return true;
}

void PlatformFreeBitmap(PlatformBitmap& bitmap)
{
    if (bitmap.argb)
        stbi_image_free(bitmap.argb);
    bitmap = PlatformBitmap{};
}

// Screenshots of the X display the tests run on (a virtual one under xvfb-run): `xwd` dumps the
// root window, and this reads the dump's true-colour pixels. Tests only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct XwdScreenshot
{
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB per pixel, row by row

    uint32_t At(uint32_t x, uint32_t y) const { return x < width && y < height ? rgb[size_t(y) * width + x] : 0; }

    // Runs `xwd -root` on $DISPLAY; false (with the reason in `error`) when it cannot be read.
    bool TakeRoot(std::string* error)
    {
        FILE* pipe = popen("xwd -root -silent 2>/dev/null", "r");
        if (!pipe)
        {
            *error = "xwd does not start";
            return false;
        }
        std::vector<uint8_t> bytes;
        uint8_t chunk[65536];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + n);
        const int status = pclose(pipe);
        if (status != 0 || bytes.size() < 100)
        {
            *error = "xwd gave no image (is x11-apps installed?)";
            return false;
        }
        return Parse(bytes, error);
    }

    // The dump: a header of 25 big-endian words, the window name, the colour map (12 bytes an
    // entry), then the rows of a Z pixmap.
    bool Parse(const std::vector<uint8_t>& b, std::string* error)
    {
        auto word = [&](size_t i) {
            const uint8_t* p = &b[i * 4];
            return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        };
        const uint32_t headerSize = word(0), format = word(2), w = word(4), h = word(5), byteOrder = word(7);
        const uint32_t bitsPerPixel = word(11), bytesPerLine = word(12), visualClass = word(13);
        const uint32_t masks[3] = {word(14), word(15), word(16)};
        const uint32_t colours = word(19);
        const size_t pixels = size_t(headerSize) + size_t(colours) * 12;
        if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || visualClass < 4 ||
            pixels + size_t(bytesPerLine) * h > b.size())
        {
            *error = "xwd dump is not a true-colour Z pixmap";
            return false;
        }
        width = w, height = h;
        rgb.assign(size_t(w) * h, 0);
        const uint32_t bytes = bitsPerPixel / 8;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
            {
                const uint8_t* p = &b[pixels + size_t(y) * bytesPerLine + size_t(x) * bytes];
                uint32_t v = 0;
                for (uint32_t k = 0; k < bytes; ++k)
                    v |= uint32_t(p[k]) << (byteOrder == 0 ? 8 * k : 8 * (bytes - 1 - k));
                uint32_t out = 0;
                for (uint32_t c = 0; c < 3; ++c)
                {
                    uint32_t m = masks[c], shift = 0;
                    while (m && !(m & 1))
                        m >>= 1, ++shift;
                    const uint32_t value = m ? ((v >> shift) & m) * 255 / m : 0;
                    out = out << 8 | value;
                }
                rgb[size_t(y) * w + x] = out;
            }
        return true;
    }
};

// True when the two colours (0xRRGGBB) differ by at most `tolerance` in each channel.
inline bool XwdColourNear(uint32_t a, uint32_t b, uint32_t tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
    {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > int(tolerance) || d < -int(tolerance))
            return false;
    }
    return true;
}

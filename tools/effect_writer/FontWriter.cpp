// Font data laid out as the debug font reads it: glyph records at byte 1088, then the bitmaps in
// glyph order, then the pairs.
#include "tools/effect_writer/FontWriter.h"

#include <cstring>

namespace FontWriter
{
namespace
{
// Encodes glyphs drawn as rows of characters into one growing byte block. WriteFontData sizes the
// header and every glyph record up front, zeroed, then fills one record per glyph and appends that
// glyph's bitmap at the end. No bitmap offset is stored, so a reader finds a bitmap by adding up
// the sizes in the records before it. DebugFontGlyphs cuts the built-in patterns into glyphs that
// can be passed straight in. PutAt only overwrites bytes that already exist; it never grows the
// vector.
template <typename T>
void PutAt(std::vector<uint8_t>& b, size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}

// 5 x 7 patterns, one string of 35 characters per glyph (rows of 5).
const char* const kPatterns[36] = {
    " ### #   ##  ### # ##  ##   # ### ", "  #   ##    #    #    #    #   ###", " ### #   #    #   #   #   #    #####",
    "#####   #   #     #    ##   # ### ", "   #   ##  # # #  # #####   #    #", "#####    ####     #    ##   # ### ",
    "  ##  #   #    ####  #   ##   # ### ", "#####    #   #   #   #    #    #  ", " ### #   ##   # ### #   ##   # ### ",
    " ### #   ##   # ####    #   #  ##  ", " ### #   ##   ######   ##   ##   #", "#### #   ##   #####  #   ##   #####",
    " ### #   ##    #    #    #   # ### ", "###  #  # #   ##   ##   ##  # ###  ", "######    #    #### #    #    #####",
    "######    #    #### #    #    #    ", " ### #   ##    # ####   ##   # ####", "#   ##   ##   #######   ##   ##   #",
    " ###   #    #    #    #    #   ### ", "  ###   #    #    #    ##  # ##   ", "#   ##  # # #  ##   # #  #  # #   #",
    "#    #    #    #    #    #    #####", "#   ### ## # ##   ##   ##   ##   #", "#   ##   ###  ## # ##  ###   ##   #",
    " ### #   ##   ##   ##   ##   # ### ", "#### #   ##   #####  #    #    #    ", " ### #   ##   ##   ## # ##  #  ## #",
    "#### #   ##   #####  # #  #  # #   #", " ####    #     ###     #    #####  ", "#####  #    #    #    #    #    #  ",
    "#   ##   ##   ##   ##   ##   # ### ", "#   ##   ##   ##   ##   # # #   #  ", "#   ##   ##   ## # ## # ## # # # # ",
    "#   ##   # # #   #   # # #   ##   #", "#   ##   # # #   #    #    #    #  ", "#####    #   #   #   #   #    #####",
};
} // namespace

std::vector<uint8_t> WriteFontData(const std::vector<Glyph>& glyphs, uint32_t pairCount)
{
    std::vector<uint8_t> data(1088 + glyphs.size() * 56, 0);
    PutAt<int32_t>(data, 0, int32_t(glyphs.size()));
    PutAt<int32_t>(data, 4, int32_t(pairCount));
    for (size_t i = 0; i < glyphs.size(); ++i)
    {
        const Glyph& g = glyphs[i];
        std::vector<uint8_t> bitmap;
        int first = -1, last = -1;
        // Finds the first and last row with a set texel; rows past the height are ignored. With
        // texels only in rows 2 to 4, the record gets 2 at byte 16 and 3 at byte 17.
        for (size_t r = 0; r < g.rows.size() && r < g.height; ++r)
            if (g.rows[r].find_first_not_of(' ') != std::string::npos)
            {
                if (first < 0)
                    first = int(r);
                last = int(r);
            }
        // A blank glyph leaves first at -1 and adds no bitmap bytes, yet still gets its record
        // with size, width and metrics. An empty row between set rows is kept as a single 0 count
        // byte.
        for (int r = first; first >= 0 && r <= last; ++r)
        {
            const std::string& row = g.rows[size_t(r)];
            std::vector<uint8_t> runs;
            // A row shorter than the width is accepted, its missing texels counting as empty. "##
            // ##" gives the runs {0, 2, 255} and {3, 2, 255}, so 7 bytes with the count.
            for (size_t c = 0; c < row.size() && c < g.width;)
            {
                if (row[c] == ' ')
                {
                    ++c;
                    continue;
                }
                size_t end = c;
                while (end < row.size() && end < g.width && row[end] != ' ')
                    ++end;
                runs.insert(runs.end(), {uint8_t(c), uint8_t(end - c), 255});
                c = end;
            }
            bitmap.push_back(uint8_t(runs.size() / 3));
            bitmap.insert(bitmap.end(), runs.begin(), runs.end());
        }
        // An offset rather than a pointer, because appending bitmaps may reallocate data.
        const size_t at = 1088 + i * 56;
        data[at + 16] = uint8_t(first < 0 ? 0 : first);
        data[at + 17] = uint8_t(first < 0 ? 0 : last - first + 1);
        PutAt<uint16_t>(data, at + 18, uint16_t(bitmap.size()));
        data[at + 20] = g.width;
        data[at + 21] = g.height;
        PutAt<float>(data, at + 24, g.metrics[0]);
        PutAt<float>(data, at + 28, g.metrics[1]);
        PutAt<float>(data, at + 48, g.metrics[2]);
        PutAt<float>(data, at + 52, g.metrics[3]);
        data.insert(data.end(), bitmap.begin(), bitmap.end());
    }
    // Pairs get only their count and 8 zero bytes each.
    data.resize(data.size() + size_t(pairCount) * 8, 0);
    return data;
}

std::vector<Glyph> DebugFontGlyphs()
{
    std::vector<Glyph> glyphs;
    // Pattern order sets the glyph index: digits first, so 'A' is 10.
    for (const char* pattern : kPatterns)
    {
        Glyph g;
        g.width = 5;
        g.height = 7;
        const std::string p(pattern);
        // substr throws when its start lies past the end, so the size test yields an empty row
        // instead.
        for (size_t r = 0; r < 7; ++r)
            g.rows.push_back(p.size() >= r * 5 ? p.substr(r * 5, 5) : std::string());
        g.metrics[0] = 6;
        g.metrics[1] = 8;
        glyphs.push_back(g);
    }
    return glyphs;
}
} // namespace FontWriter

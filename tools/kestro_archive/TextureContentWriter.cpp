/*
 * Turns texture descriptions into archive entries, records, pointer fix-ups and load groups, and
 * makes the pixel data for several kinds of generated texture. The text parsers fill a Texture;
 * the generators behind two of them also put a complete mip chain in data[0], while ParseTexture
 * leaves data empty. AddTextures then spreads the levels over one streamed part per level, with
 * the records in the main part, whereas AddResidentTextures puts the record and level 0 in the
 * part it is given. Both rely on RecordBytes for the record layout. Generated pixels depend on the
 * arguments alone, so equal input gives equal bytes.
 */
#include "tools/kestro_archive/TextureContentWriter.h"

#include "kestro/src/core/resource/f3dFormatInfo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace TextureContentWriter
{
namespace
{
// Serves as the size of the fixed record and as the offset of the level table behind it, which is
// where the fix-up of the pointer at 8 aims.
constexpr uint32_t kRecordBytes = 24;

// A type matches on name and extension alone. Types are only appended here, so an index handed out
// earlier keeps its meaning.
uint32_t FindOrAddType(ArchiveWriter::ArchiveDesc& desc, const char* name, const char* extension)
{
    for (uint32_t i = 0; i < desc.types.size(); ++i)
        if (desc.types[i].name == name && desc.types[i].extension == extension)
            return i;
    desc.types.push_back({"VELK", name, extension, 6});
    return uint32_t(desc.types.size() - 1);
}

// Adding a part may move desc.parts and invalidate references into it, so callers get an index and
// must take their reference afterwards.
uint32_t FindOrAddPart(ArchiveWriter::ArchiveDesc& desc, const std::string& name)
{
    for (uint32_t i = 0; i < desc.parts.size(); ++i)
        if (desc.parts[i].name == name)
            return i;
    ArchiveWriter::PartDesc p;
    p.name = name;
    desc.parts.push_back(p);
    return uint32_t(desc.parts.size() - 1);
}
} // namespace

uint64_t LevelBytes(uint8_t format, uint32_t width, uint32_t height, uint32_t mips, uint32_t slices)
{
    return f3dPackedTextureBytes(format, width, height, mips, slices);
}

// Example: level 1, mip 2, slice 3 gives 64 | 8 | 3 = 75. The value is cut to a byte and the slice
// to two bits, so level 4 repeats level 0's values and a cube map's slice 5 looks like slice 1.
std::vector<uint8_t> Pattern(const Texture& t, uint32_t level)
{
    const Level& l = t.levels[level];
    std::vector<uint8_t> out;
    out.reserve(LevelBytes(t.format, l.width, l.height, l.mips, t.arraySize));
    for (uint32_t m = 0; m < l.mips; ++m)
    {
        // The size of one slice of this mip. A side that shifts down to 0 is held at 1: a 32 x 8
        // level has a mip 4 of 2 x 1.
        const uint64_t slice = LevelBytes(t.format, std::max(1, l.width >> m), std::max(1, l.height >> m), 1, 1);
        for (uint32_t s = 0; s < t.arraySize; ++s)
            out.insert(out.end(), slice, uint8_t(level << 6 | (m & 15) << 2 | (s & 3)));
    }
    return out;
}

// Bytes 0 to 15 stay zero here; the pointer at 8 is left to the caller's fix-up. The level count
// is stored in one byte, and the same number doubles as the index of the base part, because the
// level parts take 0 to count - 1.
std::vector<uint8_t> RecordBytes(const Texture& t)
{
    std::vector<uint8_t> b(kRecordBytes + 6 * t.levels.size(), 0);
    b[16] = t.format;
    b[17] = t.dimension;
    b[18] = uint8_t(t.levels.size());
    b[19] = uint8_t(t.levels.size());  // best part: the base part, none resident
    std::memcpy(&b[20], &t.arraySize, 4);
    for (size_t i = 0; i < t.levels.size(); ++i)
    {
        // Six bytes a level: width, height, mip count and a zero byte. With two levels the second
        // entry starts at 30 and the block is 36 bytes long.
        uint8_t* e = &b[kRecordBytes + 6 * i];
        std::memcpy(e, &t.levels[i].width, 2);
        std::memcpy(e + 2, &t.levels[i].height, 2);
        e[4] = t.levels[i].mips;
    }
    return b;
}

std::string LevelPartName(uint32_t level) { return "Textures_L" + std::to_string(level); }

void AddTextures(ArchiveWriter::ArchiveDesc& desc, const std::vector<Texture>& textures)
{
    // Only a description without parts gets a main part made for it; otherwise the caller's
    // mainPart decides where the records go.
    if (desc.parts.empty())
    {
        ArchiveWriter::PartDesc main;
        main.name = "main";
        desc.parts.push_back(main);
        desc.mainPart = 0;
    }
    desc.streamed = true;
    const uint32_t textureType = FindOrAddType(desc, "Texture", "tex");
    for (const Texture& t : textures)
    {
        const uint32_t entry = uint32_t(desc.entries.size());
        desc.entries.push_back({t.name, textureType});
        // Taken afresh for each texture, because the level loop of the one before may have added
        // parts and moved the array.
        ArchiveWriter::PartDesc& main = desc.parts[desc.mainPart];
        const uint32_t block = uint32_t(main.blocks.size());
        main.blocks.push_back({RecordBytes(t), 16, entry, {}});
        main.links.push_back({entry, block, 0});
        // Offset 8 of the record points into the same block, at the level table.
        main.pointerFixups.push_back({block, 8, block, kRecordBytes});
        // The base part: no level data.
        main.groups.push_back({entry, 0, {{uint32_t(t.levels.size()), {}}}, 0, 0});
        if (!t.streamName.empty())
        {
            const uint32_t streamType = FindOrAddType(desc, "TextureStream", "TextureStream");
            const uint32_t streamEntry = uint32_t(desc.entries.size());
            desc.entries.push_back({t.streamName, streamType});
            ArchiveWriter::PartDesc& m = desc.parts[desc.mainPart];
            const uint32_t streamBlock = uint32_t(m.blocks.size());
            // The stream record is a single 8-byte pointer, fixed up to the start of the texture's
            // record.
            m.blocks.push_back({std::vector<uint8_t>(8, 0), 16, streamEntry, {}});
            m.links.push_back({streamEntry, streamBlock, 0});
            m.pointerFixups.push_back({streamBlock, 0, block, 0});
        }
        for (uint32_t level = 0; level < t.levels.size(); ++level)
        {
            // Missing or empty data falls back to the pattern level by level, so a texture may
            // supply bytes for some levels and not for others.
            std::vector<uint8_t> bytes = level < t.data.size() && !t.data[level].empty() ? t.data[level] : Pattern(t, level);
            // Read before the bytes are moved into the group, which would leave nothing to
            // measure.
            const uint64_t gpu = bytes.size();
            // Level i of every texture goes to the same part, so a part gathers one group per
            // texture and its gpuBytes is their sum. The references to the main part must not be
            // used after this call.
            ArchiveWriter::PartDesc& part = desc.parts[FindOrAddPart(desc, LevelPartName(level))];
            part.groups.push_back({entry, 0, {{level, std::move(bytes)}}, 0, gpu});
            part.gpuBytes += uint32_t(gpu);
        }
    }
}

bool AddResidentTextures(ArchiveWriter::ArchiveDesc& desc, ArchiveWriter::PartDesc& part,
                         const std::vector<Texture>& textures)
{
    // All textures are checked before the first change, so a false return leaves both desc and
    // part as they were.
    for (const Texture& t : textures)
        if (t.levels.empty() || t.data.empty() ||
            t.data[0].size() != LevelBytes(t.format, t.levels[0].width, t.levels[0].height, t.levels[0].mips, t.arraySize))
            return false;
    const uint32_t textureType = FindOrAddType(desc, "Texture", "tex");
    for (const Texture& t : textures)
    {
        // One level only: the record's base part is the entry after it.
        Texture one = t;
        // Cutting the copy to one level makes RecordBytes write a count of 1 and a base part of 1,
        // which has to agree with the chunk indices 1 and 0 in the group below.
        one.levels.resize(1);
        const uint32_t entry = uint32_t(desc.entries.size());
        desc.entries.push_back({t.name, textureType});
        const uint32_t block = uint32_t(part.blocks.size());
        part.blocks.push_back({RecordBytes(one), 16, entry, {}});
        part.links.push_back({entry, block, 0});
        part.pointerFixups.push_back({block, 8, block, kRecordBytes});
        const uint64_t gpu = t.data[0].size();
        // Pass 0 finishes the base part (nothing shown), pass 1 installs level 0 over it.
        part.groups.push_back({entry, 0, {{1, {}}, {0, t.data[0]}}, 0, gpu});
        part.gpuBytes += uint32_t(gpu);
    }
    return true;
}

namespace
{
// A hash of a lattice point to [0, 1).
float PatternLatticeValue(uint32_t x, uint32_t y, uint32_t seed)
{
    // The products wrap modulo 2^32, which is well defined for unsigned values, so the pattern is
    // repeatable.
    uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ seed * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    // 24 bits fit a float's precision exactly, so the largest result stays below 1.
    return float(h & 0xFFFFFFu) / float(0x1000000u);
}

// The most detailed mip of an R8G8B8A8 square followed by every further mip, each the 2 x 2 average
// of the one before.
std::vector<uint8_t> WithMipChain(std::vector<uint8_t> level, uint32_t edge)
{
    // The input is copied because level is then replaced by each smaller mip in turn. An edge of 8
    // yields 64 + 16 + 4 + 1 = 85 texels, 340 bytes.
    std::vector<uint8_t> data = level;
    for (uint32_t e = edge / 2; e >= 1; e /= 2)
    {
        std::vector<uint8_t> next(size_t(e) * e * 4);
        const uint32_t w = e * 2;
        for (uint32_t y = 0; y < e; ++y)
            for (uint32_t x = 0; x < e; ++x)
                for (uint32_t c = 0; c < 4; ++c)
                {
                    // The bytes are promoted to int before adding, so the largest sum, 1020, does
                    // not overflow. Each channel, alpha included, is averaged separately.
                    const uint32_t sum = level[((2 * y) * w + 2 * x) * 4 + c] + level[((2 * y) * w + 2 * x + 1) * 4 + c] +
                                         level[((2 * y + 1) * w + 2 * x) * 4 + c] + level[((2 * y + 1) * w + 2 * x + 1) * 4 + c];
                    // Adding 2 rounds to nearest instead of down: 0, 0, 1, 1 sum to 2 and give 1.
                    next[(size_t(y) * e + x) * 4 + c] = uint8_t((sum + 2) / 4);
                }
        data.insert(data.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return data;
}

// The EDGE field of a description (8 to 1024, a power of two) at text, followed by ':'; end is
// left on the ':'.
bool ReadDescribedEdge(const char* text, char*& end, unsigned long& edge)
{
    edge = std::strtoul(text, &end, 10);
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64 and
    // is refused. The lower bound also rules out 0, which would pass that test.
    return end != text && *end == ':' && edge >= 8 && edge <= 1024 && (edge & (edge - 1)) == 0;
}

// Counts halvings down to 1: 8 gives 4 mips (8, 4, 2, 1) and 1024 gives 11. It must agree with the
// number of mips WithMipChain appends, since the record states this count.
uint8_t FullMipCount(uint32_t edge)
{
    uint8_t mips = 1;
    while ((edge >> mips) > 0)
        ++mips;
    return mips;
}
// The patterns' noise at texel (x, y) of an edge x edge texture, in [-1, 1]: smooth value noise
// over a lattice of eight cells a side (wrapping, so the texture tiles) mixed with per-texel grain.
float PatternNoise(uint32_t x, uint32_t y, uint32_t edge, uint32_t seed)
{
    // The edge must be a multiple of 8 and not 0: below 8 the cell edge is 0 and the next line
    // divides by it. ReadDescribedEdge ensures this for parsed text; direct callers have to do so
    // themselves.
    const uint32_t cells = 8, cellEdge = edge / cells;
    const uint32_t cx = x / cellEdge, cy = y / cellEdge;
    const float fx = float(x % cellEdge) / float(cellEdge), fy = float(y % cellEdge) / float(cellEdge);
    // The smoothstep curve has zero slope at both ends, so no crease shows where cells meet: 0.25
    // becomes about 0.156 and 0.5 stays 0.5.
    const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy);
    const float v00 = PatternLatticeValue(cx, cy, seed), v10 = PatternLatticeValue((cx + 1) % cells, cy, seed);
    const float v01 = PatternLatticeValue(cx, (cy + 1) % cells, seed);
    const float v11 = PatternLatticeValue((cx + 1) % cells, (cy + 1) % cells, seed);
    const float smooth = (v00 * (1 - sx) + v10 * sx) * (1 - sy) + (v01 * (1 - sx) + v11 * sx) * sy;
    // The other seed keeps the grain from repeating the lattice values at small coordinates.
    const float grain = PatternLatticeValue(x, y, seed + 1);
    // The weights add up to 1, so the mix stays in the range of its inputs before it is stretched
    // to -1 to 1.
    return (smooth * 0.7f + grain * 0.3f) * 2.0f - 1.0f;
}
} // namespace

Texture CloudNoiseTexture(const std::string& name, uint32_t edge)
{
    Texture t;
    t.name = name;
    t.format = 35;  // R8G8B8A8un_In32
    t.levels = {{uint16_t(edge), uint16_t(edge), FullMipCount(edge)}};
    uint32_t seed = 2166136261u;
    for (char ch : name)
        seed = (seed ^ uint8_t(ch)) * 16777619u;
    // Maps -1 to 0, 0 to 128 and 1 to 255. Working from coordinates lets the second channel
    // compute its wrapped texel directly, even one the loop has not reached. The offsets are
    // reduced modulo edge first, so the unsigned subtraction cannot go below 0: at edge 8, x = 0
    // reads 0 + 8 - 5 = 3.
    auto byte = [&](uint32_t x, uint32_t y) { return uint8_t(std::lround((PatternNoise(x, y, edge, seed) + 1.0f) * 127.5f)); };
    std::vector<uint8_t> level(size_t(edge) * edge * 4);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            uint8_t* texel = &level[(size_t(y) * edge + x) * 4];
            texel[0] = byte(x, y);
            // The second channel is the first moved by (37, 17), wrapping.
            texel[1] = byte((x + edge - 37 % edge) % edge, (y + edge - 17 % edge) % edge);
            texel[2] = 0;
            texel[3] = 255;
        }
    t.data = {WithMipChain(std::move(level), edge)};
    return t;
}

Texture PatternedTexture(const std::string& name, uint32_t argb, uint32_t edge, uint32_t variation)
{
    Texture t;
    t.name = name;
    t.format = 35;  // R8G8B8A8un_In32
    t.levels = {{uint16_t(edge), uint16_t(edge), FullMipCount(edge)}};
    uint32_t seed = 2166136261u;  // FNV-1a of the name: each texture its own pattern
    for (char ch : name)
        seed = (seed ^ uint8_t(ch)) * 16777619u;
    // Mixing in the colour gives two textures of the same name but different colours different
    // noise.
    seed ^= argb;
    // Reordered to red, green, blue, alpha: 0xFF804020 becomes 128, 64, 32, 255.
    const float base[4] = {float((argb >> 16) & 255), float((argb >> 8) & 255), float(argb & 255), float(argb >> 24)};
    std::vector<uint8_t> level(size_t(edge) * edge * 4);
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            // One noise value serves all three channels, so the hue holds until a channel is
            // clamped. With variation 51, a base of 200 and n = 0.5 give about 200 x 1.1 = 220. A
            // base of 240 at n = 1 would reach 288, and the clamp to 255 is needed because
            // converting an out-of-range float to a byte is undefined.
            const float n = PatternNoise(x, y, edge, seed);
            uint8_t* texel = &level[(size_t(y) * edge + x) * 4];
            // The engine's R8G8B8A8: red in the first byte.
            for (int c = 0; c < 3; ++c)
                texel[c] = uint8_t(std::min(255.0f, std::max(0.0f, base[c] * (1.0f + float(variation) / 255.0f * n))));
            texel[3] = uint8_t(base[3]);
        }
    t.data = {WithMipChain(std::move(level), edge)};
    return t;
}

Texture GlowTexture(const std::string& name, uint32_t argb, uint32_t edge)
{
    Texture t;
    t.name = name;
    t.format = 35;  // R8G8B8A8un_In32
    t.levels = {{uint16_t(edge), uint16_t(edge), FullMipCount(edge)}};
    const float base[4] = {float((argb >> 16) & 255), float((argb >> 8) & 255), float(argb & 255), float(argb >> 24)};
    std::vector<uint8_t> level(size_t(edge) * edge * 4);
    const float half = float(edge) * 0.5f;
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            // Measured at texel centres, so the glow is symmetric. At edge 8 the four middle
            // texels lie 0.125 off on each axis and are therefore slightly below the full colour.
            const float dx = (float(x) + 0.5f - half) / half, dy = (float(y) + 0.5f - half) / half;
            // Corners lie beyond the rim, where 1 - r is negative; without the clamp, squaring it
            // would light them up again. At r = 0.5 a channel of 200 becomes 50.
            const float f = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            uint8_t* texel = &level[(size_t(y) * edge + x) * 4];
            for (int c = 0; c < 3; ++c)
                texel[c] = uint8_t(std::lround(base[c] * f * f));
            texel[3] = uint8_t(base[3]);
        }
    t.data = {WithMipChain(std::move(level), edge)};
    return t;
}

// "Road=FF804020:64:51" gives the name Road, edge 64 and variation 51. Unlike ParseTexture, a
// failure leaves out untouched.
bool ParsePatternedTexture(const std::string& text, Texture& out)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    // A named copy, because the end pointer set below points into its storage.
    const std::string rest = text.substr(eq + 1);
    char* end = nullptr;
    const unsigned long argb = std::strtoul(rest.c_str(), &end, 16);
    // The colour must take up exactly eight characters, so a shortened form such as "FFF:" is
    // refused. This holds for cloudnoise too, although its colour is then dropped.
    if (end != rest.c_str() + 8 || *end != ':')
        return false;
    unsigned long edge = 0;
    if (!ReadDescribedEdge(end + 1, end, edge))
        return false;
    const char* variationText = end + 1;
    // The words are tested before the number, since strtoul finds no digits in them and the text
    // would be refused.
    if (std::strcmp(variationText, "cloudnoise") == 0)
    {
        out = CloudNoiseTexture(text.substr(0, eq), uint32_t(edge));
        return true;
    }
    if (std::strcmp(variationText, "glow") == 0)
    {
        out = GlowTexture(text.substr(0, eq), uint32_t(argb), uint32_t(edge));
        return true;
    }
    const unsigned long variation = std::strtoul(variationText, &end, 10);
    if (end == variationText || *end || variation > 255)
        return false;
    out = PatternedTexture(text.substr(0, eq), uint32_t(argb), uint32_t(edge), uint32_t(variation));
    return true;
}

Texture SpriteSheetTexture(const std::string& name, uint32_t edge, uint32_t cells)
{
    Texture t;
    t.name = name;
    t.format = 35;
    t.levels = {{uint16_t(edge), uint16_t(edge), FullMipCount(edge)}};
    std::vector<uint8_t> level(size_t(edge) * edge * 4, 0);
    const uint32_t cellEdge = edge / cells;
    for (uint32_t y = 0; y < edge; ++y)
        for (uint32_t x = 0; x < edge; ++x)
        {
            // Cells are numbered row by row. In a 64-texel sheet of 4 x 4 cells, texel (20, 35) is
            // in cell 2 x 4 + 1 = 9.
            const uint32_t cell = (y / cellEdge) * cells + x / cellEdge;
            // Texel centres against the cell's centre, in units of its radius.
            const float dx = (float(x % cellEdge) + 0.5f) / float(cellEdge) * 2.0f - 1.0f;
            const float dy = (float(y % cellEdge) + 0.5f) / float(cellEdge) * 2.0f - 1.0f;
            // The clamp also keeps pow from getting a negative base with a fractional exponent,
            // which gives NaN.
            const float inside = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
            // The power cycles through 1, 1.75, 2.5 and 3.25; a higher one makes a tighter sprite.
            // Cell 9 gets 1.75.
            const float power = 1.0f + float(cell % 4) * 0.75f;
            uint8_t* texel = &level[(size_t(y) * edge + x) * 4];
            // Colour stays white even where alpha is 0, so averaging into smaller mips does not
            // darken the sprites' rims.
            texel[0] = texel[1] = texel[2] = 255;
            texel[3] = uint8_t(std::lround(255.0f * std::pow(inside, power)));
        }
    t.data = {WithMipChain(std::move(level), edge)};
    return t;
}

bool ParseSpriteSheet(const std::string& text, Texture& out)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    char* end = nullptr;
    unsigned long edge = 0;
    if (!ReadDescribedEdge(text.c_str() + eq + 1, end, edge))
        return false;
    const char* cellsText = end + 1;
    const unsigned long cells = std::strtoul(cellsText, &end, 10);
    // The test for 0 comes before the remainder and so prevents a division by zero. For edge 64,
    // 16 cells is the most allowed, and 3 is refused because 64 % 3 is 1.
    if (end == cellsText || *end || cells < 1 || cells > edge / 4 || edge % cells != 0)
        return false;
    out = SpriteSheetTexture(text.substr(0, eq), uint32_t(edge), uint32_t(cells));
    return true;
}

ArchiveWriter::ArchiveDesc TextureArchive(const std::vector<Texture>& textures)
{
    // Starting from an empty description, even an empty list yields a main part and the Texture
    // type.
    ArchiveWriter::ArchiveDesc desc;
    AddTextures(desc, textures);
    return desc;
}

bool ParseTexture(const std::string& text, Texture& out)
{
    // The reset comes first, so a failed parse still overwrites out, possibly with part of the
    // result.
    out = Texture{};
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        return false;
    out.name = text.substr(0, eq);
    std::string rest = text.substr(eq + 1);
    // The stream name is cut off before any number is read, so the level list ends at the string's
    // terminator.
    const size_t at = rest.find('@');
    if (at != std::string::npos)
    {
        out.streamName = rest.substr(at + 1);
        rest.resize(at);
        if (out.streamName.empty())
            return false;
    }
    const char* p = rest.c_str();
    char* end = nullptr;
    const unsigned long format = std::strtoul(p, &end, 10);
    // Checked at full width, before the value is narrowed to a byte.
    if (end == p || format == 0 || format >= unsigned(kf3dFormatCount))
        return false;
    out.format = uint8_t(format);
    p = end;
    if (std::strncmp(p, "cube", 4) == 0)
    {
        out.dimension = 3;
        out.arraySize = 6;
        p += 4;
    }
    // Each pass takes one separator and one WxH:MIPS. For "35:64x64:7,32x32:6" the ':' after 35
    // starts the first level and the ',' the second.
    while (*p == ':' || *p == ',')
    {
        ++p;
        Level l;
        const unsigned long w = std::strtoul(p, &end, 10);
        if (end == p || *end != 'x')
            return false;
        p = end + 1;
        const unsigned long h = std::strtoul(p, &end, 10);
        if (end == p || *end != ':')
            return false;
        p = end + 1;
        const unsigned long mips = std::strtoul(p, &end, 10);
        // The limits are applied to the unsigned long values so that 65537 is refused rather than
        // narrowed to 1.
        if (end == p || w == 0 || h == 0 || w > 65535 || h > 65535 || mips == 0 || mips > 15)
            return false;
        p = end;
        l.width = uint16_t(w);
        l.height = uint16_t(h);
        l.mips = uint8_t(mips);
        out.levels.push_back(l);
    }
    // Anything left over fails the parse. Staying below 255 levels lets RecordBytes hold the count
    // in its byte fields.
    return *p == '\0' && !out.levels.empty() && out.levels.size() < 255;
}
} // namespace TextureContentWriter

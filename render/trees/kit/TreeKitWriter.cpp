// Species to tree file. Level 0 is the full tree; each further level halves the trunk's sides,
// the branches and the leaf cards, so the far levels keep the crown's outline with fewer cards.
#include "render/trees/kit/TreeKitWriter.h"

#include "render/trees/kit/TreeKitFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TreeKit
{
namespace
{
// Grows a tree from a species description and packs it into one file in memory. Write checks the
// description, then BuildTreeLevel makes a separate mesh for each level out of tubes and leaf
// cards, using texture index 0 for bark and 1 for leaves. The meshes are joined into shared
// arrays, and level 0 is also kept aside to give the extents and the billboard. The blocks are
// appended in turn while their offsets go into the header, which is copied in last, once the total
// size is known.
constexpr float kTreePi = 3.14159265359f;

// A xorshift generator: the order of the calls to Next is part of the result, so an added or moved
// draw changes the values that follow. A zero state would stay zero; seed 0 starts at 1.
struct TreeRandom
{
    uint32_t state;
    float Next()  // [0, 1)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is
        // 16777215/16777216 and rounding cannot reach 1.
        return float(state >> 8) * (1.0f / 16777216.0f);
    }
};

struct TreeMesh
{
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;

    uint32_t Add(const float p[3], const float n[3], float u, float v, float wind, uint32_t texture)
    {
        vertices.push_back({{p[0], p[1], p[2]}, {n[0], n[1], n[2]}, {u, v}, wind, texture});
        return uint32_t(vertices.size() - 1);
    }
    void Quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
};

// A tapered tube from `from` to `to` around the axis between them.
void AddTreeTube(TreeMesh& m, const float from[3], const float to[3], float r0, float r1, uint32_t sides, float w0,
                 float w1)
{
    // The two ends must differ, because the axis is divided by its length.
    float axis[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
    const float len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    for (float& a : axis)
        a /= len;
    // Two unit vectors across the axis.
    float s[3] = {axis[2], 0.0f, -axis[0]};
    float sl = std::sqrt(s[0] * s[0] + s[2] * s[2]);
    // An upright axis, such as the trunk's, has no horizontal part to turn sideways, so x is
    // taken: axis (0, 1, 0) gives s = (1, 0, 0) and t = (0, 0, -1).
    if (sl < 1e-4f)
    {
        s[0] = 1.0f;
        s[2] = 0.0f;
        sl = 1.0f;
    }
    s[0] /= sl;
    s[2] /= sl;
    const float t[3] = {axis[1] * s[2] - axis[2] * s[1], axis[2] * s[0] - axis[0] * s[2], axis[0] * s[1] - axis[1] * s[0]};
    const uint32_t first = uint32_t(m.vertices.size());
    // One more pair of vertices than sides: the last repeats the first position, exactly because
    // of i % sides, but with u = 1 so the texture closes round the tube. Eight sides give 18
    // vertices and 48 indices.
    for (uint32_t i = 0; i <= sides; ++i)
    {
        const float a = 2.0f * kTreePi * float(i % sides) / float(sides);
        const float n[3] = {std::cos(a) * s[0] + std::sin(a) * t[0], std::cos(a) * s[1] + std::sin(a) * t[1],
                            std::cos(a) * s[2] + std::sin(a) * t[2]};
        const float p0[3] = {from[0] + n[0] * r0, from[1] + n[1] * r0, from[2] + n[2] * r0};
        const float p1[3] = {to[0] + n[0] * r1, to[1] + n[1] * r1, to[2] + n[2] * r1};
        const float u = float(i) / float(sides);
        m.Add(p0, n, u, 0.0f, w0, 0);
        // v is the length in circumferences of the `from` end, which keeps the bark's proportions
        // there: 30 feet at radius 0.8 gives about 5.97. The floor of 0.01 avoids a division by
        // zero.
        m.Add(p1, n, u, len / (2.0f * kTreePi * std::max(r0, 0.01f)), w1, 0);
    }
    for (uint32_t i = 0; i < sides; ++i)
    {
        const uint32_t a = first + 2 * i;
        m.Quad(a, a + 2, a + 3, a + 1);
    }
}

void AddLeafCard(TreeMesh& m, const float c[3], float size, float yaw, float wind)
{
    const float half = 0.5f * size;
    const float rx = std::cos(yaw) * half, rz = std::sin(yaw) * half;
    const float n[3] = {-std::sin(yaw), 0.0f, std::cos(yaw)};
    const float p[4][3] = {{c[0] - rx, c[1] - half, c[2] - rz},
                           {c[0] + rx, c[1] - half, c[2] + rz},
                           {c[0] + rx, c[1] + half, c[2] + rz},
                           {c[0] - rx, c[1] + half, c[2] - rz}};
    const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    uint32_t v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = m.Add(p[i], n, uv[i][0], uv[i][1], wind, 1);
    m.Quad(v[0], v[1], v[2], v[3]);
}

// Restarts the random sequence, so a level does not depend on which others were built. With 12
// branches of 6 cards, levels 0 to 3 get 12x6, 6x3, 3x1 and 1x1; the lower limits keep a closed
// tube, one branch and one card.
TreeMesh BuildTreeLevel(const Species& sp, uint32_t level)
{
    TreeMesh m;
    TreeRandom random{sp.seed * 2654435761u + 1u};
    const uint32_t sides = std::max(3u, 8u >> level);
    const uint32_t branches = std::max(1u, sp.branchCount >> level);
    const uint32_t cards = std::max(1u, sp.leafCardsPerBranch >> level);
    const float base[3] = {0.0f, 0.0f, 0.0f};
    const float top[3] = {0.0f, sp.height, 0.0f};
    AddTreeTube(m, base, top, sp.trunkRadius, 0.3f * sp.trunkRadius, sides, 0.0f, 0.3f);
    const float crownLow = sp.crownBase * sp.height;
    const float crownSpan = sp.height - crownLow;
    // Every level draws the same branches at the same places; a far level keeps every second one
    // with its cards enlarged, so the crown's size does not change between levels.
    const float cardScale = std::sqrt(float(sp.branchCount * sp.leafCardsPerBranch) / float(branches * cards));
    for (uint32_t b = 0; b < branches; ++b)
    {
        // Heights are spaced afresh at each level: with 12 branches the first two lie at f = 0.042
        // and 0.125, with 6 the first lies between them at 0.083.
        const float f = (float(b) + 0.5f) / float(branches);
        const float y = crownLow + crownSpan * 0.9f * f;
        // The round profile is widest at f = 0.4375, where the sine's argument is pi / 2, and
        // stays above zero at both ends.
        const float round = std::sin(kTreePi * (0.15f + 0.8f * f));
        const float reach = sp.crownRadius * ((1.0f - sp.crownTaper) * round + sp.crownTaper * (1.0f - f));
        // Turning by the golden angle, about 137.5 degrees, keeps successive branches from lining
        // up. The shift gives a far level's branch b the base angle of level 0's branch b <<
        // level; the random part adds less than 0.3 radians.
        const float yaw = 2.39996f * float(b * (1u << level)) + 0.3f * random.Next();
        const float from[3] = {0.0f, y, 0.0f};
        const float to[3] = {std::cos(yaw) * reach, y + 0.3f * reach, std::sin(yaw) * reach};
        AddTreeTube(m, from, to, 0.25f * sp.trunkRadius, 0.05f * sp.trunkRadius, std::max(3u, sides / 2), 0.3f, 0.8f);
        for (uint32_t c = 0; c < cards; ++c)
        {
            const float g = 0.4f + 0.6f * (float(c) + 0.5f) / float(cards);
            const float at[3] = {from[0] + (to[0] - from[0]) * g, from[1] + (to[1] - from[1]) * g + 0.3f * sp.leafCardSize,
                                 from[2] + (to[2] - from[2]) * g};
            // The scale makes up for missing cards by area: 18 cards in place of 72 are each
            // sqrt(4) = 2 times as wide and high.
            AddLeafCard(m, at, sp.leafCardSize * cardScale, yaw + 2.0f * kTreePi * random.Next(), 0.5f + 0.5f * g);
        }
    }
    return m;
}

// The billboard: the level-0 geometry seen from -z (the kit's front), orthographic over the
// extents, leaves drawn after bark.
void DrawTreeBillboard(const TreeMesh& m, const Header& h, uint8_t* texels)
{
    const uint32_t w = h.billboardTexels[0], ht = h.billboardTexels[1];
    const float x0 = h.extentsMin[0], y0 = h.extentsMin[1];
    const float sx = float(w) / std::max(h.extentsMax[0] - x0, 1e-3f);
    const float sy = float(ht) / std::max(h.extentsMax[1] - y0, 1e-3f);
    static const uint8_t kColours[2][4] = {{92, 64, 42, 255}, {58, 108, 46, 255}};
    // The pass number is the texture index, so leaves overwrite bark wherever both fall. No depth
    // is compared, and none is needed within a pass, which has a single colour.
    for (uint32_t pass = 0; pass < 2; ++pass)
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
        {
            const Vertex* v[3] = {&m.vertices[m.indices[i]], &m.vertices[m.indices[i + 1]], &m.vertices[m.indices[i + 2]]};
            if (v[0]->texture != pass)
                continue;
            float px[3], py[3];
            for (int k = 0; k < 3; ++k)
            {
                px[k] = (v[k]->position[0] - x0) * sx;
                py[k] = (h.extentsMax[1] - v[k]->position[1]) * sy;
            }
            const float area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0]);
            // Triangles seen edge-on cover no area, and the weights below divide by it.
            if (std::fabs(area) < 1e-6f)
                continue;
            const int minX = std::max(0, int(std::floor(std::min({px[0], px[1], px[2]}))));
            const int maxX = std::min(int(w) - 1, int(std::ceil(std::max({px[0], px[1], px[2]}))));
            const int minY = std::max(0, int(std::floor(std::min({py[0], py[1], py[2]}))));
            const int maxY = std::min(int(ht) - 1, int(std::ceil(std::max({py[0], py[1], py[2]}))));
            for (int y = minY; y <= maxY; ++y)
                for (int x = minX; x <= maxX; ++x)
                {
                    const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
                    // Weights of the first two corners at the texel's centre; the third is 1 - e0
                    // - e1. Dividing by the signed area lets both windings pass, so cards facing
                    // away are drawn too.
                    const float e0 = ((px[1] - cx) * (py[2] - cy) - (px[2] - cx) * (py[1] - cy)) / area;
                    const float e1 = ((px[2] - cx) * (py[0] - cy) - (px[0] - cx) * (py[2] - cy)) / area;
                    if (e0 < 0.0f || e1 < 0.0f || e0 + e1 > 1.0f)
                        continue;
                    std::memcpy(texels + 4 * (size_t(y) * w + x), kColours[pass], 4);
                }
        }
}

// Copies the elements' raw bytes, so T must be trivially copyable. No padding is added between
// blocks.
template <class T>
void AppendTreeBlock(std::vector<uint8_t>& out, const T* data, size_t count)
{
    const size_t at = out.size();
    out.resize(at + count * sizeof(T));
    if (count)
        std::memcpy(out.data() + at, data, count * sizeof(T));
}
} // namespace

bool TreeKitWriter::Write(const Species& sp, std::vector<uint8_t>& out)
{
    // Written as !(x > 0) so that NaN is refused too. The null checks must come before strlen, a
    // name must leave room for its terminator, and the 64-bit product cannot wrap below the limit.
    // On false, here or at the vertex limit, `out` is untouched.
    if (sp.levelCount == 0 || sp.levelCount > kMaxLevels || !(sp.height > 0.0f) || !(sp.trunkRadius > 0.0f) ||
        !(sp.crownRadius > 0.0f) || !sp.barkTexture || !sp.leafTexture ||
        std::strlen(sp.barkTexture) >= kTextureNameBytes || std::strlen(sp.leafTexture) >= kTextureNameBytes ||
        uint64_t(sp.billboardTexels[0]) * sp.billboardTexels[1] > kMaxBillboardTexels)
        return false;
    Header h{};
    h.magic = kMagic;
    h.version = kVersion;
    h.levelCount = sp.levelCount;
    TreeMesh all;
    TreeMesh nearest;
    for (uint32_t l = 0; l < sp.levelCount; ++l)
    {
        TreeMesh m = BuildTreeLevel(sp, l);
        // Index values are joined unchanged, so they stay relative to their level's first vertex:
        // with the default species level 1 starts at vertex 426 and index 768, and its index value
        // 0 means vertex 426.
        h.levels[l] = {uint32_t(all.vertices.size()), uint32_t(m.vertices.size()), uint32_t(all.indices.size()),
                       uint32_t(m.indices.size())};
        all.vertices.insert(all.vertices.end(), m.vertices.begin(), m.vertices.end());
        all.indices.insert(all.indices.end(), m.indices.begin(), m.indices.end());
        if (l == 0)
            nearest = std::move(m);
    }
    if (all.vertices.size() > kMaxVertices)
        return false;
    for (int a = 0; a < 3; ++a)
    {
        // The trunk guarantees that vertices[0] exists. The larger cards of far levels do not
        // widen the extents.
        h.extentsMin[a] = h.extentsMax[a] = nearest.vertices[0].position[a];
        for (const Vertex& v : nearest.vertices)
        {
            h.extentsMin[a] = std::min(h.extentsMin[a], v.position[a]);
            h.extentsMax[a] = std::max(h.extentsMax[a], v.position[a]);
        }
    }
    h.wind = {sp.windFrequency, sp.windAmplitude, 0.5f * sp.windFrequency, 0.5f};
    const float crownLow = sp.crownBase * sp.height;
    const Capsule capsules[2] = {{{0, 0, 0}, {0, crownLow, 0}, sp.trunkRadius},
                                 {{0, crownLow, 0}, {0, 0.8f * sp.height, 0}, 0.6f * sp.trunkRadius}};
    char textures[2][kTextureNameBytes] = {};
    std::strcpy(textures[0], sp.barkTexture);
    std::strcpy(textures[1], sp.leafTexture);
    h.billboardSize[0] = h.extentsMax[0] - h.extentsMin[0];
    h.billboardSize[1] = h.extentsMax[1] - h.extentsMin[1];
    h.billboardTexels[0] = sp.billboardTexels[0];
    h.billboardTexels[1] = sp.billboardTexels[1];
    std::vector<uint8_t> billboard(size_t(h.billboardTexels[0]) * h.billboardTexels[1] * 4, 0);
    // Needs the extents and the texel counts already in h; texels the tree does not cover stay
    // zero, so transparent.
    DrawTreeBillboard(nearest, h, billboard.data());

    // Reserving the header's bytes first makes each out.size() below an offset from the start of
    // the file.
    out.assign(sizeof(Header), 0);
    h.vertexOffset = uint32_t(out.size());
    h.vertexCount = uint32_t(all.vertices.size());
    AppendTreeBlock(out, all.vertices.data(), all.vertices.size());
    h.indexOffset = uint32_t(out.size());
    h.indexCount = uint32_t(all.indices.size());
    AppendTreeBlock(out, all.indices.data(), all.indices.size());
    h.capsuleOffset = uint32_t(out.size());
    h.capsuleCount = 2;
    AppendTreeBlock(out, capsules, 2);
    h.textureOffset = uint32_t(out.size());
    h.textureCount = 2;
    AppendTreeBlock(out, &textures[0][0], sizeof textures);
    h.billboardOffset = uint32_t(out.size());
    AppendTreeBlock(out, billboard.data(), billboard.size());
    h.fileBytes = uint32_t(out.size());
    std::memcpy(out.data(), &h, sizeof h);
    return true;
}
} // namespace TreeKit

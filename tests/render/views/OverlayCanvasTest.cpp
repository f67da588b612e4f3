// Overlay record arrays (growth in 32 KB steps, grants cut at the limit), the canvas's mapped
// primitives and text, and the widening of 16-bit indices.
#include "render/views/OverlayCanvas.h"
#include "render/views/RenderIndexUtilities.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

TEST(OverlayRecordArray, GrantsGrowIn32KBStepsAndStopAtTheLimit)
{
    // The first step of 0x8000 bytes holds 1365 whole records with 8 bytes left over, so the
    // capacities checked below are rounded down.
    OverlayRecordArray lines(12, 2, 3000);  // 24-byte records, 72000 bytes at the limit
    uint64_t n = 1;
    ASSERT_NE(lines.Grant(n), nullptr);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(lines.Capacity(), 0x8000u / 24);
    n = 1365;  // 1366 records: 32784 bytes, the next step
    void* second = lines.Grant(n);
    EXPECT_EQ(n, 1365u);
    EXPECT_EQ(lines.Capacity(), 0x10000u / 24);
    EXPECT_EQ(second, lines.LastGranted());
    // The second grant begins one record in, right after the first. Data() is read again after the
    // grant, so the check holds even if growth moves the storage.
    EXPECT_EQ(static_cast<const uint8_t*>(second), static_cast<const uint8_t*>(lines.Data()) + 24);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lines.Data()) % 16, 0u);

    // Growth stops at the limit's bytes; what remains is granted, then nothing.
    n = 5000;
    // The count goes in as a wish and comes out as what was granted. A third full step would be
    // 0x18000 bytes, 4096 records, so the limit cuts it to 3000 and 1634 of the 5000 are granted.
    EXPECT_NE(lines.Grant(n), nullptr);
    EXPECT_EQ(n, 3000u - 1366u);
    EXPECT_EQ(lines.Capacity(), 3000u);
    n = 1;
    EXPECT_EQ(lines.Grant(n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(lines.Count(), 3000u);
}

namespace
{
// Glyphs of two triangles per character; every vertex at the position with the colour.
class BoxFont final : public OverlayFont
{
public:
    void MeasureText(float size, const char*, uint32_t length, uint32_t* vertexCount, float extent[2]) override
    {
        measuredSize = size;
        *vertexCount = length * 6;
        extent[0] = size * float(length);
        extent[1] = size;
    }
    void EmitText(float, float a, const char*, uint32_t length, OverlayVertex* vertices, const float position[2],
                  uint32_t stride, uint32_t colour) override
    {
        aspect = a;
        // The stride is in bytes, so the address is stepped through a byte pointer and not by
        // vertex.
        for (uint32_t i = 0; i < length * 6; ++i)
            *reinterpret_cast<OverlayVertex*>(reinterpret_cast<uint8_t*>(vertices) + i * stride) = {position[0], position[1],
                                                                                                    colour};
        ++emitted;
    }
    float measuredSize = 0.0f, aspect = 0.0f;
    int emitted = 0;
};
}  // namespace

TEST(OverlayCanvasPrimitives, LinesTrianglesAndTextAreMappedAndTextNeedsAFontAndRoom)
{
    BoxFont font;
    // The second argument bounds the text triangles: at two per character, ten triangles are room
    // for five characters.
    OverlayCanvas canvas(&font, 10);
    const float offset[2] = {10.0f, 20.0f}, scale[2] = {0.5f, 2.0f};
    canvas.SetMapping(offset, scale);
    canvas.SetSize(200, 100);
    canvas.SetTextScale(3.0f);
    const float a[2] = {12.0f, 21.0f}, b[2] = {20.0f, 30.0f}, c[2] = {10.0f, 20.0f};
    canvas.AddLine(a, b, 0xFF0000FFu, 0xFF00FF00u);
    canvas.AddTriangle(a, b, c, 1, 2, 3);
    ASSERT_EQ(canvas.Lines().Count(), 1u);
    // A point is mapped as (p - offset) * scale: a gives (12 - 10) * 0.5 = 1 and (21 - 20) * 2 =
    // 2.
    const auto* line = static_cast<const OverlayVertex*>(canvas.Lines().Data());
    EXPECT_EQ(line[0].x, 1.0f);
    EXPECT_EQ(line[0].y, 2.0f);
    EXPECT_EQ(line[1].x, 5.0f);
    EXPECT_EQ(line[1].colour, 0xFF00FF00u);
    const auto* tri = static_cast<const OverlayVertex*>(canvas.Triangles().Data());
    EXPECT_EQ(tri[2].x, 0.0f);
    EXPECT_EQ(tri[2].colour, 3u);

    canvas.AddText("ab", 2, 4.0f, b, 7u);
    EXPECT_EQ(font.measuredSize, 6.0f);
    EXPECT_EQ(font.aspect, 0.5f);
    ASSERT_EQ(canvas.TextTriangles().Count(), 4u);
    const auto* glyphs = static_cast<const OverlayVertex*>(canvas.TextTriangles().Data());
    // Two characters make 12 vertices, so index 11 is the last one. The font writes the position
    // it is handed, which shows that b reached it already mapped to x = 5.
    EXPECT_EQ(glyphs[11].x, 5.0f);
    EXPECT_EQ(glyphs[11].colour, 7u);

    // Four more characters need eight triangles where six are left: nothing is added.
    canvas.AddText("cdef", 4, 4.0f, b, 7u);
    EXPECT_EQ(canvas.TextTriangles().Count(), 4u);
    // The count of emits stays at one, so text that does not fit is measured but never written in
    // part.
    EXPECT_EQ(font.emitted, 1);
    canvas.AddText("", 0, 4.0f, b, 7u);
    // The empty string took no room, so three characters with six triangles fill the limit
    // exactly; reaching it is allowed.
    canvas.AddText("ghi", 3, 4.0f, b, 7u);
    EXPECT_EQ(canvas.TextTriangles().Count(), 10u);

    OverlayCanvas fontless;
    fontless.AddText("ab", 2, 4.0f, b, 7u);
    EXPECT_EQ(fontless.TextTriangles().Count(), 0u);
}

TEST(AppendIndicesWithBase, EveryCountWidensEachIndexWithTheBase)
{
    for (uint64_t count : {0u, 1u, 2u, 3u, 7u, 8u, 13u, 16u, 31u})
    {
        std::vector<uint16_t> source(count);
        // The values wrap after 65535, so from the seventh on they restart at 0. Sums such as
        // 100000 + 65535 = 165535 need the full 32 bits.
        std::iota(source.begin(), source.end(), uint16_t(65530));
        // One element more than needed acts as a guard: it must keep its value, or the widening
        // wrote past count.
        std::vector<uint32_t> destination(count + 1, 0xDEADu);
        AppendIndicesWithBase(destination.data(), source.data(), count, 100000u);
        for (uint64_t i = 0; i < count; ++i)
            EXPECT_EQ(destination[i], 100000u + source[i]) << count << ":" << i;
        EXPECT_EQ(destination[count], 0xDEADu) << count;
    }
}

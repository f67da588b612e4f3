// The interface HAL's vertex layouts: every (fill type, mesh kind, position format) entry against
// the element table, the formats the kit converts meshes into, and layouts chosen by a kit format's
// position element, made once on the recording device and kept.
#include "interface/movies/render/VertexLayoutTable.h"

#include "render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace movies
{
namespace
{
// The elements after the position, as letters: c colour 0, f colour 1 (factors), t texcoord.
std::string LayoutLettersOf(uint32_t type, bool batched)
{
    // Batching adds the factors colour where the plain layout lacks it: type 12 goes from "ct" to
    // "cft", while types 4 and 6 give the same letters either way. Only mesh kind 1 counts as
    // batched; kinds 0 and 2 share the plain letters.
    switch (type)
    {
    case 3:
        return batched ? "cf" : "c";
    case 4:
    case 7:
    case 8:
        return "cf";
    case 6:
    case 9:
    case 10:
        return "f";
    case 11:
        return batched ? "ft" : "t";
    case 12:
    case 13:
        return batched ? "cft" : "ct";
    default:
        return batched ? "f" : "";
    }
}

// Spells an entry's elements in their stored order, so a swapped pair fails as surely as a missing
// one. Element 0 is the position and is skipped; its format is checked apart.
std::string EntryLetters(const VertexLayoutTable::Entry& e)
{
    std::string out;
    for (uint32_t i = 1; i < e.elementCount; ++i)
    {
        // A std::string makes the comparison below one of text, not of pointers.
        const std::string name = e.elements[i].semanticName;
        out += name == "TEXCOORD" ? 't' : e.elements[i].semanticIndex == 0 ? 'c' : 'f';
    }
    return out;
}

TEST(VertexLayoutTable, EveryEntryCarriesItsElementsInOrderWithTheirFormatsAndOffsets)
{
    VertexLayoutTable table;
    using T = VertexLayoutTable;
    for (uint32_t type = 0; type < T::kFillTypes; ++type)
        for (uint32_t kind = 0; kind < T::kMeshKinds; ++kind)
            for (uint32_t pos = 0; pos < T::kPositionFormats; ++pos)
            {
                const T::Entry* e = table.At(type, kind, T::PositionFormat(pos));
                // Fatal, because the entry is dereferenced from here on.
                ASSERT_NE(e, nullptr);
                SCOPED_TRACE(testing::Message() << "type " << type << " kind " << kind << " position " << pos);
                EXPECT_EQ(EntryLetters(*e), LayoutLettersOf(type, kind == 1));
                // Fatal too: the loop below indexes both element arrays with this one count.
                ASSERT_EQ(e->format.count, e->elementCount);
                EXPECT_EQ(e->elements[0].format, pos ? T::kFormatFloat2 : T::kFormatShort2);
                // Elements must be packed without gaps, so each offset is the sum of the sizes
                // before it. Batched type 12 with a float position gives 0, 8, 12 and 16, and a
                // size of 24.
                uint32_t offset = 0;
                for (uint32_t i = 0; i < e->elementCount; ++i)
                {
                    EXPECT_EQ(e->format.elements[i].offset, offset);
                    const uint32_t f = e->elements[i].format;
                    // Two floats take 8 bytes; the short pair and both byte colours take 4.
                    offset += f == T::kFormatFloat2 ? 8 : 4;
                    if (i > 0)
                    {
                        EXPECT_EQ(f, std::string(e->elements[i].semanticName) == "TEXCOORD" ? T::kFormatFloat2
                                     : e->elements[i].semanticIndex == 0                   ? T::kFormatBGRA
                                                                                           : T::kFormatRGBA);
                    }
                }
                // The size is the end of the last element, with no padding after it.
                EXPECT_EQ(e->format.size, offset);
            }
    // Indices past the last fill type or mesh kind answer null, not a neighbouring entry.
    EXPECT_EQ(table.At(14, 0, T::kPositionFloat), nullptr);
    EXPECT_EQ(table.At(0, 3, T::kPositionFloat), nullptr);
    // The kit converts to the float-position entries, single, batched, instanced.
    const KitVertexFormat* formats[3] = {};
    ASSERT_TRUE(table.MapVertexFormats(12, formats));
    // Addresses are compared: the map hands out the table's own formats, not copies, so they are
    // good only as long as the table is.
    for (uint32_t kind = 0; kind < 3; ++kind)
        EXPECT_EQ(formats[kind], &table.At(12, kind, T::kPositionFloat)->format);
    EXPECT_EQ(formats[1]->size, 24u) << "float position, colour, factors, texcoord";
    EXPECT_FALSE(table.MapVertexFormats(14, formats));
}

class VertexLayoutTableDevice : public RecordingDeviceFixture
{
};

TEST_F(VertexLayoutTableDevice, APositionsComponentTypePicksTheEntryWhoseLayoutIsMadeOnce)
{
    using T = VertexLayoutTable;
    T table;
    KitVertexFormat shortPositions;
    shortPositions.count = 2;
    // The position stands second here, at offset 4, so a look-up that took element 0 for it would
    // fail.
    shortPositions.elements[0] = {0, T::Attribute(T::kUsageColour, T::kComponentByte, 4)};
    shortPositions.elements[1] = {4, T::Attribute(T::kUsagePosition, T::kComponentShort, 2)};
    bool integer = false;
    f3dInputLayout* a = table.SelectInputLayout(device, 3, 1, shortPositions, &integer);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(integer) << "the position is found wherever it stands";
    EXPECT_EQ(table.At(3, 1, T::kPositionShort)->layout, a);
    // Layouts are made on demand: the float twin of the chosen entry stays empty until it is asked
    // for.
    EXPECT_EQ(table.At(3, 1, T::kPositionFloat)->layout, nullptr);
    EXPECT_EQ(table.SelectInputLayout(device, 3, 1, shortPositions), a) << "kept, not made again";
    const KitVertexFormat* formats[3] = {};
    ASSERT_TRUE(table.MapVertexFormats(3, formats));
    // The flag is still true from the first call, so the check below also proves that a float
    // position writes false.
    f3dInputLayout* b = table.SelectInputLayout(device, 3, 1, *formats[1], &integer);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(integer);
    EXPECT_EQ(table.At(3, 1, T::kPositionFloat)->layout, b);
    KitVertexFormat noPosition;
    noPosition.count = 1;
    noPosition.elements[0] = {0, T::Attribute(T::kUsageTexcoord, T::kComponentFloat, 2)};
    // Without a position element there is nothing to choose by, and the answer is null; an
    // out-of-range fill type ends the same way.
    EXPECT_EQ(table.SelectInputLayout(device, 3, 1, noPosition), nullptr);
    EXPECT_EQ(table.SelectInputLayout(device, 14, 0, shortPositions), nullptr);
}
}  // namespace
}  // namespace movies

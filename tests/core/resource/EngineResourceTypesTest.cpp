// The Text, voxel-skirt and spline resource types.
#include "kestro/src/core/kestromath/SplineRes.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/SplineResourceType.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"

#include <gtest/gtest.h>

TEST(TextResourceType, RegistersOnceAndSizesPackedText)
{
    // A second Register keeps the instance the first one made, so the single Unregister at the end
    // empties both Get and the key lookup.
    TextResourceType::Register();
    TextResourceType* t = TextResourceType::Get();
    ASSERT_NE(t, nullptr);
    TextResourceType::Register();
    EXPECT_EQ(TextResourceType::Get(), t);
    EXPECT_EQ(FindTypeByKey(ResourceHash("VELK:Text:txt:1")), t);
    struct Case
    {
        // The top bit of the header selects two bytes per character, and the low 15 bits hold the
        // count. The two header bytes are added: 0x000A gives 10 + 2 = 12, and 0x800A gives 2 * 10
        // + 2 = 22. An empty text still takes 2 bytes in either width.
        uint16_t header;
        uint64_t bytes;
    } cases[] = {{0x000A, 12}, {0x800A, 22}, {0x0000, 2}, {0x8000, 2}, {0x7FFF, 0x7FFF + 2}, {0xFFFF, 2 * 0x7FFF + 2}};
    for (const Case& c : cases)
    {
        // Starts at a wrong value, so the zero expected below must have been written by the call.
        uint64_t gpu = 99, cpu = 0;
        EXPECT_TRUE(t->GetDataSizes(gpu, cpu, &c.header));
        EXPECT_EQ(gpu, 0u);
        EXPECT_EQ(cpu, c.bytes) << std::hex << c.header;
    }
    TextResourceType::Unregister();
    EXPECT_EQ(TextResourceType::Get(), nullptr);
    EXPECT_EQ(FindTypeByKey(ResourceHash("VELK:Text:txt:1")), nullptr);
}

TEST(VoxelSkirtResourceType, LoaderAllocatesTheRequestBufferUnlessFlagged)
{
    VoxelSkirtResourceType* t = VoxelSkirtResourceType::Create();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(VoxelSkirtResourceType::Create(), t);
    EXPECT_EQ(FindTypeByKey(ResourceHash("VELK:voxelskirt:voxelskirt:3")), t);
    // Its address marks the request's buffer as untouched: the flagged chunk must leave it in
    // place, the unflagged one must replace it.
    char sentinel = 0;
    VoxelSkirtRequest request{&sentinel, 100};
    ResourceTypeLoaderBase* loader = t->CreateLoader("skirt", &request, t);
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->PrepareChunk(0, 1));
    EXPECT_EQ(request.buffer, &sentinel);
    EXPECT_TRUE(loader->PrepareChunk(0, 0));
    ASSERT_NE(request.buffer, &sentinel);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(request.buffer) % 16, 0u);
    // The allocated buffer belongs to the request's owner, so the test frees it here and not
    // through the loader.
    MemFree(request.buffer);
    // The base answers of the remaining operations.
    EXPECT_EQ(loader->TakeExternalLoad(), nullptr);
    EXPECT_EQ(loader->DirectoryPass(), 0u);
    delete loader;
    // Deleting this type is what clears Get. The loader was created with a pointer to the type, so
    // it goes first.
    delete t;
    EXPECT_EQ(VoxelSkirtResourceType::Get(), nullptr);
}

TEST(SplineResourceType, RegistersUnderItsKeyAndNamesResourcesAsSplineResDoes)
{
    SplineResourceType::Register();
    SplineResourceType* t = SplineResourceType::Get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(FindTypeByKey(ResourceHash("Kestro:SplineRes:spl:1")), t);
    // The parts differ from the registered key only in letter case, so this lookup must fold case.
    EXPECT_EQ(FindType(fStringA("kestro"), fStringA("splineres"), fStringA("SPL"), 1), t);
    EXPECT_STREQ(t->MakeSymbolKey("Coaster").CStr(), SplineRes::MakeSymbolKey(fStringA("Coaster")).CStr());
    SplineResourceType::Unregister();
    EXPECT_EQ(SplineResourceType::Get(), nullptr);
}

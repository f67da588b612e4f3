// The device's intrusive object lists and the block pools of buffers and textures.
#include "render/device/f3dBuffer.h"
#include "render/device/f3dDeviceList.h"
#include "render/device/f3dObjectPool.h"
#include "render/device/f3dTexture.h"

#include "DeviceTestSupport.h"

#include <vector>

namespace
{
struct ListItem : f3dListNode<ListItem>
{
    int id = 0;
};

std::vector<int> Ids(const f3dList<ListItem>& list)
{
    std::vector<int> out;
    for (ListItem* item : list)
        out.push_back(item->id);
    return out;
}
} // namespace

TEST(f3dDeviceList, ItemsLeaveFromAnyPlaceAndTheRestKeepTheirOrder)
{
    ListItem items[5];
    f3dList<ListItem> list;
    for (int i = 0; i < 5; ++i)
    {
        items[i].id = i;
        list.PushBack(&items[i]);
    }
    list.Remove(&items[2]);  // middle
    list.Remove(&items[0]);  // head
    list.Remove(&items[4]);  // tail
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 3}));
    EXPECT_EQ(list.Count(), 2u);
    // Unlinking what is in no list changes nothing; an unlinked item can be linked again.
    list.Remove(&items[2]);
    EXPECT_EQ(list.Count(), 2u);
    list.PushBack(&items[2]);
    EXPECT_EQ(Ids(list), (std::vector<int>{1, 3, 2}));
    list.Remove(&items[1]);
    list.Remove(&items[3]);
    list.Remove(&items[2]);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.First(), nullptr);
}

using f3dDeviceLists = RecordingDeviceFixture;

// Many textures and buffers, released in creation order, in reverse and from the middle out: each
// leaves its list at once and the lists end empty; their storage comes from and goes back to the
// pools of their kinds.
TEST_F(f3dDeviceLists, ReleasedObjectsLeaveTheirListsInAnyOrder)
{
    constexpr int kCount = 600;
    const uint64_t texturesBefore = f3dObjectPool<f3dTexture>::LiveCount();
    const uint64_t buffersBefore = f3dObjectPool<f3dBuffer>::LiveCount();
    const uint32_t listedTextures = device->TextureCount(), listedBuffers = device->BufferCount();
    for (int order = 0; order < 3; ++order)
    {
        std::vector<f3dObject*> objects;
        for (int i = 0; i < kCount; ++i)
        {
            objects.push_back(device->CreateTexture2D(35, 4, 4, 1, 0, 0, 1, nullptr));
            objects.push_back(device->CreateBuffer(16, 4, 0, 0, nullptr));
        }
        EXPECT_EQ(device->TextureCount(), listedTextures + kCount) << order;
        EXPECT_EQ(device->BufferCount(), listedBuffers + kCount) << order;
        EXPECT_EQ(f3dObjectPool<f3dTexture>::LiveCount(), texturesBefore + kCount) << order;
        EXPECT_EQ(f3dObjectPool<f3dBuffer>::LiveCount(), buffersBefore + kCount) << order;
        if (order == 1)
            std::reverse(objects.begin(), objects.end());
        for (size_t k = 0; k < objects.size(); ++k)
        {
            // Order 2: alternately from the middle towards both ends.
            const size_t i = order == 2 ? (k % 2 ? objects.size() / 2 + k / 2 : objects.size() / 2 - 1 - k / 2) : k;
            objects[i]->Release();
        }
        f3dObject::DrainDeferred();
        EXPECT_EQ(device->TextureCount(), listedTextures) << order;
        EXPECT_EQ(device->BufferCount(), listedBuffers) << order;
        EXPECT_EQ(f3dObjectPool<f3dTexture>::LiveCount(), texturesBefore) << order;
        EXPECT_EQ(f3dObjectPool<f3dBuffer>::LiveCount(), buffersBefore) << order;
    }
}

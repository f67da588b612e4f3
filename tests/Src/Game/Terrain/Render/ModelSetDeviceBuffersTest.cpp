// The model sets' buffers on the graphics device: a stage reads into system memory that one lock
// hands out, the commit makes the immutable vertex or index buffer from it, and without a device
// the buffer stays not ready; the counts follow the buffers' lives.
#include "Src/Game/Terrain/Render/ModelSetDeviceBuffers.h"

#include "render/device/f3dBuffer.h"
#include "tests/render/device/DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using namespace Game::Terrain;

f3dDevice* g_modelSetTestDevice = nullptr;
f3dDevice* ModelSetTestDevice() { return g_modelSetTestDevice; }

class ModelSetDeviceBuffer : public RecordingDeviceFixture
{
protected:
    void SetUp() override
    {
        RecordingDeviceFixture::SetUp();
        g_modelSetTestDevice = device;
    }
    void TearDown() override
    {
        g_modelSetTestDevice = nullptr;
        RecordingDeviceFixture::TearDown();
    }
};
} // namespace

TEST_F(ModelSetDeviceBuffer, ACommittedStageBecomesAnImmutableDeviceBufferAndWithoutADeviceStaysNotReady)
{
    ModelSetDeviceBuffers buffers(&ModelSetTestDevice);
    ModelSetGpuBuffer* vertices = buffers.CreateVertexBuffer(24);
    ModelSetGpuBuffer* indices = buffers.CreateIndexBuffer(6);
    ASSERT_TRUE(vertices && indices);
    EXPECT_EQ(buffers.LiveCount(), 2);
    void* v = vertices->Lock();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(vertices->Lock(), nullptr) << "one lock at a time";
    std::memset(v, 7, 24);
    void* i = indices->Lock();
    ASSERT_NE(i, nullptr);
    const uint16_t triangle[3] = {0, 1, 2};
    std::memcpy(i, triangle, sizeof triangle);
    EXPECT_FALSE(vertices->Ready());
    vertices->Commit();
    indices->Commit();
    EXPECT_TRUE(vertices->Ready());
    EXPECT_TRUE(indices->Ready());
    EXPECT_EQ(buffers.OnDeviceCount(), 2);
    f3dBuffer* vb = ModelSetDeviceBuffers::DeviceBufferOf(vertices);
    f3dBuffer* ib = ModelSetDeviceBuffers::DeviceBufferOf(indices);
    ASSERT_TRUE(vb && ib);
    EXPECT_EQ(vb->ElementCount() * vb->Stride(), 24u);
    EXPECT_EQ(ib->ElementCount(), 3u) << "16-bit indices";
    EXPECT_NE(vb->Flags() & kf3dBuffer_Vertex, 0);
    EXPECT_NE(ib->Flags() & kf3dBuffer_Index, 0);
    EXPECT_NE(ib->Flags() & kf3dBuffer_Immutable, 0);
    EXPECT_EQ(vertices->Lock(), nullptr) << "a committed buffer takes no more data";

    // Without the renderer's device the data has nowhere to go.
    g_modelSetTestDevice = nullptr;
    ModelSetGpuBuffer* orphan = buffers.CreateVertexBuffer(12);
    ASSERT_NE(orphan->Lock(), nullptr);
    orphan->Commit();
    EXPECT_FALSE(orphan->Ready());
    EXPECT_EQ(ModelSetDeviceBuffers::DeviceBufferOf(orphan), nullptr);
    EXPECT_EQ(buffers.OnDeviceCount(), 2);

    for (ModelSetGpuBuffer* b : {vertices, indices, orphan})
        b->Release();
    EXPECT_EQ(buffers.LiveCount(), 0);
    EXPECT_EQ(buffers.OnDeviceCount(), 0);
}

// The render back end's textures: the format table and its capabilities, planes at their sizes,
// uploads of the kit image, the binding cache, loss and restoration, and creation from threads
// other than the render thread through the command consumer.
#include "interface/movies/render/BackEndMappedView.h"
#include "interface/movies/render/BackEndTextureManager.h"
#include "interface/movies/render/RenderHALDevice.h"
#include "interface/movies/render/UIImageSource.h"

#include "BackEndTextureTestSupport.h"

#include "core/tasks/TaskTestSupport.h"
#include "interface/movies/CommandConsumer.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "render/device/DeviceTestSupport.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxSamplerPair.h"

#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace
{
using movies::BackEndTexture;
using movies::BackEndTextureFormats;
using movies::BackEndTextureManager;
using movies::PatternImage;

TEST(BackEndTextureFormats, RowsGiveTheirDeviceFormatsPlanesAndCapabilities)
{
    struct Row
    {
        uint32_t kit;
        uint8_t device, bytes;
        uint32_t planes, caps;
    };
    const Row rows[] = {
        {1, 59, 4, 1, 0x1B2},     {2, 77, 4, 1, 0x1B2},      {3, 79, 4, 1, 0x1B2},      {9, 96, 1, 1, 0x1B2},
        {50, 97, 4, 1, 0x190},    {52, 101, 4, 1, 0x190},    {100, 59, 4, 1, 0x1B2},    {200, 96, 1, 3, 0x1B2},
        {201, 96, 1, 4, 0x1B2},   {139314, 97, 4, 1, 0x190}, {77833, 96, 1, 1, 0x1B2},  {12340, 101, 4, 1, 0x190},
        {1048585, 96, 1, 1, 0x1B2}, {56, 115, 2, 1, 0x190},  {64, 119, 4, 1, 0x190},    {53, 127, 4, 1, 0x190},
    };
    for (const Row& row : rows)
    {
        const movies::BackEndFormatRecord* record = BackEndTextureFormats::Find(row.kit);
        ASSERT_NE(record, nullptr) << row.kit;
        EXPECT_EQ(record->deviceFormat, row.device) << row.kit;
        EXPECT_EQ(record->bytesPerPixel, row.bytes) << row.kit;
        EXPECT_EQ(BackEndTextureFormats::PlaneCount(row.kit), row.planes) << row.kit;
        EXPECT_EQ(BackEndTextureFormats::FormatCaps(row.kit), row.caps) << row.kit;
    }
    EXPECT_EQ(BackEndTextureFormats::Find(7), nullptr);
    EXPECT_EQ(BackEndTextureFormats::FormatCaps(7), 0u);
    EXPECT_TRUE(BackEndTextureFormats::Find(100)->paletted);
    // The image sources' reverse mapping: compressed formats by name, everything else as 1.
    EXPECT_EQ(BackEndTextureFormats::KitFormatOfDevice(79), 3u);
    EXPECT_EQ(BackEndTextureFormats::KitFormatOfDevice(99), 51u);
    EXPECT_EQ(BackEndTextureFormats::KitFormatOfDevice(117), 57u);
    EXPECT_EQ(BackEndTextureFormats::KitFormatOfDevice(74), 1u);
    // Planar chroma at half size, rounded up; alpha at full size.
    uint32_t w = 0, h = 0;
    BackEndTextureFormats::PlaneSize(201, 1, 65, 33, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(33u, 17u));
    BackEndTextureFormats::PlaneSize(201, 3, 65, 33, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(65u, 33u));
}

class BackEndTextureTest : public RecordingDeviceFixture
{
};

// A texture of three levels uploads every level at its halved size (a single-level usage only the
// first); its UV matrix scales texels of its size; losing its device objects hands them over for
// release and the manager's restoration makes them again.
TEST_F(BackEndTextureTest, LevelsUploadAtTheirSizesAndALostTextureComesBack)
{
    BackEndTextureManager manager(device, nullptr);
    PatternImage image;
    BackEndTexture* mips = manager.CreateTexture(1, 3, 8, 4, 0, &image);
    ASSERT_NE(mips, nullptr);
    ASSERT_EQ(mips->Plane(0)->MipCount(), 3u);
    EXPECT_EQ(image.levelSizes, (std::vector<std::pair<uint32_t, uint32_t>>{{4, 2}, {2, 1}}));
    EXPECT_EQ(movies::ReadBack(mips->Plane(0), 4, 1), std::vector<uint8_t>(4 * 2 * 4, 17));
    EXPECT_EQ(movies::ReadBack(mips->Plane(0), 4, 2), std::vector<uint8_t>(2 * 1 * 4, 33));
    PatternImage single;
    BackEndTexture* one = manager.CreateTexture(1, 3, 8, 4, BackEndTexture::kUsageSingleLevel, &single);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(single.writes.load(), 1);
    EXPECT_TRUE(single.levelSizes.empty()) << "level 0 alone";

    // The whole texture mapped: its three levels at their sizes, written and copied back on
    // unmapping; mapped once at a time.
    movies::BackEndMappedView* whole = manager.MapWhole(mips);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(manager.MapWhole(mips), nullptr) << "mapped already";
    ASSERT_EQ(whole->LevelCount(), 3u);
    for (uint32_t level = 0; level < 3; ++level)
    {
        const movies::BackEndMappedPlane& m = whole->At(0, level);
        EXPECT_EQ(std::make_pair(m.width, m.height), std::make_pair(8u >> level, 4u >> level));
        for (uint32_t y = 0; y < m.height; ++y)
            std::fill(m.data + y * m.pitch, m.data + y * m.pitch + m.width * 4, uint8_t(90 + level));
    }
    EXPECT_TRUE(mips->UnmapWhole());
    EXPECT_FALSE(mips->UnmapWhole());
    EXPECT_EQ(movies::ReadBack(mips->Plane(0), 4, 1), std::vector<uint8_t>(4 * 2 * 4, 91));
    // The pool's views run out and come back.
    std::vector<movies::BackEndMappedView*> taken;
    while (movies::BackEndMappedView* v = movies::BackEndMappedView::Acquire(*one, 0, 1))
        taken.push_back(v);
    EXPECT_EQ(taken.size(), size_t(movies::BackEndMappedView::kPoolSize));
    EXPECT_EQ(mips->MapWhole(), nullptr) << "the pool is empty";
    for (movies::BackEndMappedView* v : taken)
        v->Release();
    EXPECT_EQ(movies::BackEndMappedView::InUseCount(), 0u);

    float uv[2][3];
    mips->UVScaleMatrix(uv);
    const float expected[2][3] = {{0.125f, 0.0f, 0.0f}, {0.0f, 0.25f, 0.0f}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(uv[r][c], expected[r][c]) << r << "," << c;

    const uint32_t held = device->TextureCount();
    ASSERT_NE(mips->GetBinding(device, 0, 0), nullptr);
    mips->LoseDeviceObjects();
    EXPECT_EQ(mips->GetState(), BackEndTexture::kStateLost);
    EXPECT_EQ(mips->Plane(0), nullptr);
    EXPECT_EQ(mips->BindingCount(), 0u);
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->TextureCount(), held - 1) << "the plane went in the release bundle";
    manager.RestoreDeviceObjects();
    EXPECT_EQ(mips->GetState(), BackEndTexture::kStateCreated);
    EXPECT_EQ(movies::ReadBack(mips->Plane(0), 4, 2), std::vector<uint8_t>(2 * 1 * 4, 33)) << "uploaded again";
    EXPECT_EQ(movies::BackEndMappedView::InUseCount(), 0u) << "every upload gave its view back";
    mips->Release();
    one->Release();
    f3dObject::DrainDeferred();
}

// Deferred requests wait for the next service of the queues and run there in the order handed
// over, before the queued creations: a plain one with the manager (it may make a texture at
// once, being on the render thread), an update one through the object it makes; each is released
// after, and one handed over while the service runs waits for the next.
TEST_F(BackEndTextureTest, DeferredRequestsRunInOrderAtTheNextServiceAndAreReleased)
{
    BackEndTextureManager manager(device, nullptr);
    std::vector<std::string> log;
    struct Updater final : movies::BackEndDeferredUpdate
    {
        void Update() override { log->push_back("update"); }
        std::vector<std::string>* log = nullptr;
    };
    struct Request final : movies::BackEndDeferredRequest
    {
        void Run(movies::BackEndTextureManager& m) override
        {
            log->push_back("run " + name);
            if (name == "texture")
                made = m.CreateTexture(1, 1, 4, 4, BackEndTexture::kUsageRenderTarget, nullptr);
            if (next)
                m.AddDeferredRequest(next);
        }
        movies::BackEndDeferredUpdate* MakeUpdate(movies::BackEndTextureManager&) override
        {
            log->push_back("make " + name);
            return withUpdate ? &update : nullptr;
        }
        void Release() override { log->push_back("release " + name); }
        std::string name;
        std::vector<std::string>* log = nullptr;
        Request* next = nullptr;
        bool withUpdate = false;
        Updater update;
        BackEndTexture* made = nullptr;
    };
    Request texture, later, updated, empty;
    for (Request* r : {&texture, &later, &updated, &empty})
        r->log = &log, r->update.log = &log;
    texture.name = "texture", later.name = "later", updated.name = "updated", empty.name = "empty";
    texture.next = &later;
    updated.withUpdate = true;
    manager.AddDeferredRequest(&texture);
    manager.AddDeferredUpdate(&updated);
    manager.AddDeferredUpdate(&empty);
    manager.AddDeferredRequest(nullptr);
    EXPECT_EQ(manager.PendingDeferredCount(), 3u);
    EXPECT_TRUE(log.empty()) << "nothing before the service";
    manager.ServiceTextureQueues();
    EXPECT_EQ(log, (std::vector<std::string>{"run texture", "release texture", "make updated", "update", "release updated",
                                             "make empty", "release empty"}));
    ASSERT_NE(texture.made, nullptr);
    EXPECT_EQ(texture.made->GetState(), BackEndTexture::kStateCreated);
    EXPECT_EQ(manager.PendingDeferredCount(), 1u) << "the request handed over during the service";
    log.clear();
    manager.ServiceTextureQueues();
    EXPECT_EQ(log, (std::vector<std::string>{"run later", "release later"}));
    texture.made->Release();
    f3dObject::DrainDeferred();
}

TEST_F(BackEndTextureTest, TexturesMakeTheirPlanesUploadTheirImageAndComeBackAfterLoss)
{
    BackEndTextureManager manager(device, nullptr);
    const uint32_t before = device->TextureCount();
    // A format without a row, and a texture with neither image nor target use, make nothing.
    EXPECT_EQ(manager.CreateTexture(7, 1, 16, 16, 0, nullptr), nullptr);
    EXPECT_EQ(manager.CreateTexture(1, 1, 16, 16, 0, nullptr), nullptr);
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->TextureCount(), before);
    EXPECT_EQ(manager.LiveCount(), 0u);

    // Planar YUV as a render target: three A8 planes at their plane sizes, no upload.
    BackEndTexture* yuv = manager.CreateTexture(200, 1, 64, 32, BackEndTexture::kUsageRenderTarget, nullptr);
    ASSERT_NE(yuv, nullptr);
    EXPECT_EQ(yuv->GetState(), BackEndTexture::kStateCreated);
    ASSERT_EQ(yuv->PlaneCount(), 3u);
    const std::pair<uint16_t, uint16_t> sizes[3] = {{64, 32}, {32, 16}, {32, 16}};
    for (uint32_t p = 0; p < 3; ++p)
    {
        ASSERT_NE(yuv->Plane(p), nullptr);
        EXPECT_EQ(yuv->Plane(p)->Format(), 96u);
        EXPECT_EQ(std::make_pair(yuv->Plane(p)->Width(), yuv->Plane(p)->Height()), sizes[p]) << p;
    }
    // An image's texture: its data written into the locked plane.
    PatternImage image;
    BackEndTexture* rgba = manager.CreateTexture(1, 1, 8, 4, 0, &image);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(image.writes.load(), 1);
    EXPECT_EQ(image.sizes, (std::vector<std::pair<uint32_t, uint32_t>>{{8, 4}}));
    EXPECT_EQ(manager.LiveCount(), 2u);
    // The interface line's counts: the live textures by kit format in increasing order (as many as
    // there are, however few the caller takes), both made here on the render thread.
    uint32_t formats[2] = {}, counts[2] = {};
    EXPECT_EQ(manager.LiveTexturesByFormat(formats, counts, 1), 2u);
    EXPECT_EQ(std::make_pair(formats[0], counts[0]), std::make_pair(1u, 1u));
    EXPECT_EQ(formats[1], 0u) << "past the capacity nothing is written";
    EXPECT_EQ(manager.LiveTexturesByFormat(formats, counts, 2), 2u);
    EXPECT_EQ(std::make_pair(formats[1], counts[1]), std::make_pair(200u, 1u));
    EXPECT_EQ(manager.RenderThreadTextureCreations(), 2u);
    EXPECT_EQ(manager.SourceTextureCreations(), 0u);
    uint32_t w = 0, h = 0;
    rgba->GetSize(5, w, h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(8u, 4u)) << "plane 5 of a one-plane texture answers for plane 0";

    // Bindings: point-wrap for fill mode 0, linear-clamp for 3, one node per combination.
    f3dxSamplerPair* point = rgba->GetBinding(device, 0, 0);
    f3dxSamplerPair* linear = rgba->GetBinding(device, 0, BackEndTexture::kFillLinear | BackEndTexture::kFillClamp);
    ASSERT_TRUE(point && linear);
    EXPECT_NE(point, linear);
    EXPECT_NE(point->sampler, linear->sampler);
    EXPECT_EQ(rgba->GetBinding(device, 0, 0), point);
    EXPECT_EQ(rgba->GetBinding(device, 3, 0), point) << "the plane index is clamped";
    EXPECT_EQ(rgba->BindingCount(), 2u);
    EXPECT_EQ(point->texture, rgba->Plane(0));

    // A depth-stencil surface: a D24unS8u view of its size.
    movies::BackEndDepthStencil* depth = manager.CreateDepthStencilBuffer(64, 32);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->GetState(), BackEndTexture::kStateCreated);
    ASSERT_NE(depth->View(), nullptr);
    EXPECT_EQ(depth->View()->Format(), 87u);
    EXPECT_EQ(std::make_pair(depth->View()->Width(), depth->View()->Height()), std::make_pair(uint16_t(64), uint16_t(32)));
    EXPECT_EQ(manager.LiveDepthStencilCount(), 1u);

    // The device goes and comes back: every live texture and surface loses its objects, then has
    // them again, the textures with their image's data.
    manager.ReleaseAllDeviceObjects();
    EXPECT_EQ(depth->GetState(), BackEndTexture::kStateLost);
    EXPECT_EQ(depth->View(), nullptr);
    EXPECT_EQ(rgba->GetState(), BackEndTexture::kStateLost);
    EXPECT_EQ(yuv->GetState(), BackEndTexture::kStateLost);
    EXPECT_EQ(rgba->Plane(0), nullptr);
    EXPECT_EQ(rgba->BindingCount(), 0u);
    manager.RestoreDeviceObjects();
    EXPECT_EQ(rgba->GetState(), BackEndTexture::kStateCreated);
    EXPECT_EQ(yuv->GetState(), BackEndTexture::kStateCreated);
    EXPECT_EQ(image.writes.load(), 2);
    EXPECT_NE(yuv->Plane(2), nullptr);
    EXPECT_EQ(depth->GetState(), BackEndTexture::kStateCreated);
    EXPECT_NE(depth->View(), nullptr);
    depth->Release();
    EXPECT_EQ(manager.LiveDepthStencilCount(), 0u);

    rgba->Release();
    yuv->Release();
    EXPECT_EQ(manager.LiveCount(), 0u);
    f3dObject::DrainDeferred();
    EXPECT_EQ(device->TextureCount(), before);
}

// Every texture, made with device objects or over an image source, is linked to the manager's kit
// lock object until it detaches from the manager or goes; the lock object outlives the manager
// while a texture still holds it.
TEST_F(BackEndTextureTest, TexturesStayInTheKitBookkeepingUntilDetachedOrGone)
{
    auto* manager = new BackEndTextureManager(device, nullptr);
    uikit::TextureLock& kit = manager->KitLock();
    PatternImage image;
    BackEndTexture* made = manager->CreateTexture(1, 1, 4, 4, 0, &image);
    ASSERT_NE(made, nullptr);
    movies::UIImageSource* source = movies::UIImageSource::MakeEngineTexture(made->Plane(0), nullptr);
    BackEndTexture* shown = manager->CreateSourceTexture(source, 0);
    source->Release();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(manager->SourceTextureCreations(), 1u);
    EXPECT_EQ(manager->RenderThreadTextureCreations(), 1u) << "a texture over a source has no device objects to make";
    EXPECT_EQ(kit.LinkedCount(), 2u);
    EXPECT_TRUE(made->LinkedToManager());
    EXPECT_EQ(manager->CreateTexture(7, 1, 4, 4, 0, &image), nullptr);
    EXPECT_EQ(kit.LinkedCount(), 2u) << "nothing made, nothing linked";

    EXPECT_TRUE(shown->DetachFromManager());
    EXPECT_FALSE(shown->DetachFromManager()) << "detached once";
    EXPECT_FALSE(shown->LinkedToManager());
    EXPECT_EQ(kit.LinkedCount(), 1u);
    EXPECT_EQ(shown->GetState(), BackEndTexture::kStateCreated) << "detaching leaves the texture as it was";
    shown->Release();
    EXPECT_EQ(kit.LinkedCount(), 1u);

    // The test keeps the lock object past the manager. A texture going while its releaser holds
    // the update lock and the kit lock (in that order) detaches under them, recursively.
    kit.AddRef();
    {
        fScopedLock update(manager->UpdateLock());
        uikit::ScopedTextureLock hold(kit);
        made->Release();
    }  // linked as it goes: leaves the list
    EXPECT_EQ(kit.LinkedCount(), 0u);
    EXPECT_EQ(kit.Manager(), manager);
    delete manager;
    EXPECT_EQ(kit.RefCount(), 1) << "the manager let go; only the test's reference is left";
    EXPECT_EQ(kit.Manager(), nullptr);
    kit.Release();
}

TEST_F(BackEndTextureTest, UpdatesWriteTheirRectanglesAndTheCpuCopyKeepsThem)
{
    movies::CheckUpdatesReadBack(device);
}

TEST_F(BackEndTextureTest, TextRunsOnAGlyphPageKeepTheRunsBeforeThem)
{
    movies::CheckTextRunsKeepEarlierRuns(device);
}

// The command consumer with a recording device made on the render thread (the device's owner
// from then on), and code run there; at the end every device texture must be back.
struct RenderThreadDevice
{
    struct OnRender final : uikit::RenderCommand
    {
        std::function<void()> body;
        void Execute() override { body(); }
    };
    RenderThreadDevice()
    {
        Run([&] { scope = new RecordingDeviceScope(); });
    }
    ~RenderThreadDevice()
    {
        // Bundles still in the ring run first: the render thread runs one task at a time, so a
        // task after an empty ring starts after the last bundle.
        while (consumer->PendingCount() != 0)
            TaskScheduler::Yield();
        Run([&] {
            f3dObject::DrainDeferred();
            if (scope && scope->device)
            {
                EXPECT_EQ(scope->device->TextureCount(), 0u);
            }
            delete scope;
        });
        delete consumer;
    }
    void Run(std::function<void()> body)
    {
        auto* command = new OnRender;
        command->body = std::move(body);
        consumer->RunOnRenderThreadAndWait(command);
        command->Release();
    }
    f3dDevice* Device() const { return scope ? scope->device : nullptr; }

    movies::CommandConsumer* consumer = new movies::CommandConsumer();
    RecordingDeviceScope* scope = nullptr;
};

// Once ended (the HAL's shutdown) every creation answers null; a texture made before still goes
// as usual.
TEST_F(BackEndTextureTest, AnEndedManagerMakesNothingMore)
{
    BackEndTextureManager manager(device, nullptr);
    BackEndTexture* before = manager.CreateTexture(1, 1, 4, 4, BackEndTexture::kUsageRenderTarget, nullptr);
    ASSERT_NE(before, nullptr);
    manager.End();
    EXPECT_TRUE(manager.Ended());
    EXPECT_EQ(manager.CreateTexture(1, 1, 4, 4, BackEndTexture::kUsageRenderTarget, nullptr), nullptr);
    EXPECT_EQ(manager.CreateDepthStencilBuffer(4, 4), nullptr);
    EXPECT_EQ(manager.LiveCount(), 1u);
    before->Release();
    EXPECT_EQ(manager.LiveCount(), 0u);
}

// Off the render thread a creation waits for the render thread; a fiber, a thread outside the
// task system and the render thread itself all get made textures, listed while they live.
TEST(BackEndTextureThreads, CreationsFromFibersAndOtherThreadsAreMadeOnTheRenderThread)
{
    RunAsMainTask(2, true, [] {
        RenderThreadDevice render;
        ASSERT_NE(render.Device(), nullptr);
        {
            BackEndTextureManager manager(render.Device(), render.consumer);
            EXPECT_FALSE(manager.IsRenderThread());
            std::vector<BackEndTexture*> made;
            for (int i = 0; i < 8; ++i)
                made.push_back(manager.CreateTexture(9, 1, 16, 16, BackEndTexture::kUsageRenderTarget, nullptr));
            std::thread loader([&] {
                for (int i = 0; i < 8; ++i)
                    made.push_back(manager.CreateTexture(1, 1, 8, 8, BackEndTexture::kUsageRenderTarget, nullptr));
            });
            loader.join();
            render.Run([&] {
                EXPECT_TRUE(manager.IsRenderThread());
                made.push_back(manager.CreateTexture(1, 1, 4, 4, BackEndTexture::kUsageRenderTarget, nullptr));
            });
            // Depth-stencil surfaces take the same road.
            movies::BackEndDepthStencil* surfaces[2] = {manager.CreateDepthStencilBuffer(32, 32),
                                                         manager.CreateDepthStencilBuffer(16, 8)};
            ASSERT_TRUE(surfaces[0] && surfaces[1]);
            EXPECT_EQ(surfaces[1]->GetState(), BackEndTexture::kStateCreated);
            EXPECT_EQ(manager.LiveDepthStencilCount(), 2u);
            surfaces[0]->Release();
            surfaces[1]->Release();
            EXPECT_EQ(manager.LiveDepthStencilCount(), 0u);
            ASSERT_EQ(made.size(), 17u);
            for (BackEndTexture* t : made)
            {
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(t->GetState(), BackEndTexture::kStateCreated);
                EXPECT_NE(t->Plane(0), nullptr);
            }
            EXPECT_EQ(manager.QueuedCreationCount(), 18u) << "16 textures and 2 surfaces off the render thread";
            EXPECT_EQ(manager.LiveCount(), 17u);
            // Released off the render thread: their device objects go there, in bundles.
            for (BackEndTexture* t : made)
                t->Release();
            EXPECT_EQ(manager.LiveCount(), 0u);
        }
    });
}

// A thousand creations and releases at once from a fiber, a thread outside the task system and
// the render thread: every texture is made on the render thread, and the live lists end empty
// with every device texture given back.
TEST(BackEndTextureThreads, MixedCreationsAndReleasesFromEveryThreadKeepTheListsBalanced)
{
    RunAsMainTask(2, true, [] {
        RenderThreadDevice render;
        ASSERT_NE(render.Device(), nullptr);
        {
            BackEndTextureManager manager(render.Device(), render.consumer);
            std::atomic<int> failures{0};
            // Each side keeps a few alive and lets the oldest go, so creations and releases mix.
            const auto churn = [&](int count, uint32_t kitFormat) {
                std::vector<BackEndTexture*> alive;
                for (int i = 0; i < count; ++i)
                {
                    BackEndTexture* t = manager.CreateTexture(kitFormat, 1, 8 + i % 5, 8, BackEndTexture::kUsageRenderTarget, nullptr);
                    if (!t || t->GetState() != BackEndTexture::kStateCreated || !t->Plane(0))
                        ++failures;
                    if (t)
                        alive.push_back(t);
                    // Some leave the kit's bookkeeping before they go, some as they go.
                    if (t && i % 3 == 0 && !t->DetachFromManager())
                        ++failures;
                    if (alive.size() > 4)
                    {
                        alive.front()->Release();
                        alive.erase(alive.begin());
                    }
                }
                for (BackEndTexture* t : alive)
                    t->Release();
            };
            std::thread loader([&] { churn(400, 1); });
            churn(400, 9);
            loader.join();
            render.Run([&] { churn(200, 200); });
            EXPECT_EQ(failures.load(), 0);
            EXPECT_EQ(manager.LiveCount(), 0u);
            EXPECT_EQ(manager.KitLock().LinkedCount(), 0u);
            EXPECT_EQ(manager.QueuedCreationCount(), 800u);
        }
    });
}
// Render targets asked for at once from a fiber, a thread outside the task system and the render
// thread come back with their views (taken on the render thread): a user target over a texture,
// with a depth surface when asked, and temporary targets of their own sizes, each made once.
TEST(BackEndTextureThreads, RenderTargetsAskedForOnAnyThreadComeWithTheirViews)
{
    RunAsMainTask(2, true, [] {
        RenderThreadDevice render;
        ASSERT_NE(render.Device(), nullptr);
        BackEndTextureManager manager(render.Device(), render.consumer);
        movies::RenderHALDevice* hal = nullptr;
        render.Run([&] { hal = new movies::RenderHALDevice(render.Device(), nullptr, &manager, nullptr); });
        struct Asked
        {
            std::vector<movies::RenderTarget*> users, temps;
        };
        constexpr uint32_t kEach = 4;
        const auto ask = [&](uint32_t base, Asked& out) {
            for (uint32_t i = 0; i < kEach; ++i)
            {
                BackEndTexture* texture = manager.CreateTexture(1, 1, 8, 8, BackEndTexture::kUsageRenderTarget, nullptr);
                out.users.push_back(texture ? hal->CreateRenderTarget(texture, i % 2 == 0) : nullptr);
                if (texture)
                    texture->Release();
                out.temps.push_back(hal->CreateTempRenderTarget(base + i, base + i, i % 2 == 1));
            }
        };
        Asked fiber, loader, onRender;
        struct AskOnRender final : uikit::RenderCommand
        {
            std::function<void()> body;
            void Execute() override { body(); }
        };
        auto* command = new AskOnRender;
        command->body = [&] { ask(48, onRender); };
        render.consumer->Push(command);
        command->Release();
        std::thread thread([&] { ask(32, loader); });
        ask(16, fiber);
        thread.join();
        // The render thread runs one command at a time: this one follows the pushed one.
        render.Run([] {});
        for (const Asked* a : {&fiber, &loader, &onRender})
        {
            ASSERT_EQ(a->users.size(), kEach);
            for (uint32_t i = 0; i < kEach; ++i)
            {
                const movies::RenderTarget* user = a->users[i];
                const movies::RenderTarget* temp = a->temps[i];
                ASSERT_TRUE(user && temp);
                EXPECT_TRUE(user->HasData() && user->ColourView());
                EXPECT_EQ(user->DepthView() != nullptr, i % 2 == 0);
                EXPECT_TRUE(temp->HasData() && temp->ColourView());
                EXPECT_EQ(temp->DepthView() != nullptr, i % 2 == 1);
                EXPECT_EQ(temp->GetKind(), movies::RenderTarget::kTemporary);
            }
        }
        EXPECT_EQ(hal->TempTargetCount(), 3 * kEach);
        render.Run([&] {
            for (const Asked* a : {&fiber, &loader, &onRender})
                for (movies::RenderTarget* user : a->users)
                    user->Release();
            delete hal;
        });
    });
}

// Two threads asking for a temporary target of one size at the same moment get two targets: the
// one handed out is claimed as it is given, so the free target left by the last round goes to one
// asker only. Each round hands both back unpushed, leaving two free targets of the size.
TEST(BackEndTextureThreads, TwoAskersOfOneTemporarySizeAtOnceGetTargetsOfTheirOwn)
{
    RunAsMainTask(2, true, [] {
        RenderThreadDevice render;
        ASSERT_NE(render.Device(), nullptr);
        BackEndTextureManager manager(render.Device(), render.consumer);
        movies::RenderHALDevice* hal = nullptr;
        render.Run([&] { hal = new movies::RenderHALDevice(render.Device(), nullptr, &manager, nullptr); });
        // One free target of the size before the first round: both askers want it.
        movies::RenderTarget* seed = hal->CreateTempRenderTarget(16, 16, false);
        ASSERT_NE(seed, nullptr);
        seed->SetInUse(false);
        for (int round = 0; round < 8; ++round)
        {
            movies::RenderTarget* got[2] = {};
            std::atomic<int> ready{0};
            const auto ask = [&](int i) {
                ready.fetch_add(1);
                while (ready.load() < 2)
                    std::this_thread::yield();
                got[i] = hal->CreateTempRenderTarget(16, 16, false);
            };
            std::thread other([&] { ask(1); });
            ask(0);
            other.join();
            ASSERT_TRUE(got[0] && got[1]) << round;
            EXPECT_NE(got[0], got[1]) << round;
            EXPECT_TRUE(got[0]->InUse() && got[1]->InUse()) << round;
            EXPECT_TRUE(got[0]->ColourView() && got[1]->ColourView()) << round;
            got[0]->SetInUse(false);
            got[1]->SetInUse(false);
        }
        EXPECT_EQ(hal->TempTargetCount(), 2u) << "the two of the first round, given again after";
        render.Run([&] { delete hal; });
    });
}
}  // namespace

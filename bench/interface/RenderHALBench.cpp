// The interface HAL's drawing of movie snapshots each frame on the recording device: its runs of
// one fill drawn together from the movie's meshes against a plain path that draws every primitive
// on its own, both from the same snapshot's quads and doing the same uploads. An unchanged
// snapshot (the target's case): ours finds the movie's mesh in the mesh cache, the plain path a
// mesh of each primitive (neither uploads). Shapes changed each frame (reported): ours makes and
// uploads their mesh anew, the plain path uploads each primitive's vertices as it draws it. Draw
// calls are reported beside the ratio; both sides' quads, triangles and meshes made are
// cross-checked.
#include "common/PairedRatio.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitMovieDef.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/render/RenderHALDevice.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "kestro/src/platform/gpu/GpuRecording.h"
#include "render/device/f3dAdapterList.h"
#include "render/device/f3dDevice.h"
#include "render/device/f3dTexture.h"
#include "render/device/f3dxEffectPool.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// A movie of `shapes` solid shapes scattered over a 1280 x 720 stage, in a few colours.
std::string HalBenchMovie(int shapes)
{
    std::string text = "uimovie 1\nstage 1280 720\nrate 30\nframes 1\n";
    uint32_t seed = 12345;
    for (int i = 0; i < shapes; ++i)
    {
        seed = seed * 1103515245u + 12345u;
        const unsigned x = (seed >> 8) % 1200, y = (seed >> 18) % 680;
        char line[96];
        std::snprintf(line, sizeof line, "shape s%d %u %u %u %u %06X\n", i, x, y, 20 + i % 60, 10 + i % 30,
                      0x203040u + uint32_t(i % 7) * 0x101010u);
        text += line;
    }
    return text;
}

// The top bar's solid objects as the shipped HUD lays them out: its panel and three buttons.
const char kHalBenchBar[] = "uimovie 1\nstage 1280 48\nrate 30\nframes 1\n"
                            "shape bar 0 0 1280 48 202830\n"
                            "button pause 960 8 96 32 4A6A8A\n"
                            "button speed 1068 8 96 32 4A6A8A\n"
                            "button openPark 1176 8 96 32 5A8A4A\n";
}  // namespace

KESTRO_BENCH_GROUP(RenderHAL)
{
    SymbolTable::CreateGlobal();
    UIDataValue::CreatePool();
    GpuRecordingPlatform platform;
    platform.SetLogging(false);
    auto* adapters = new f3dAdapterList(&platform);
    f3dDevice* device = f3dDevice::Create(adapters, 0);
    Bench::Check(device != nullptr, "a recording device");
    if (!device)
        return;
    auto* pool = new f3dxEffectPool(device);
    f3dTexture* target = device->CreateTexture2D(35, 1280, 720, 1, 0x0006, 0, 1, nullptr);
    {
        movies::RenderHALDevice hal(device, pool, nullptr, nullptr);
        const std::string many = HalBenchMovie(300);
        const struct
        {
            const char* name;
            const char* text;
        } movieTexts[] = {{"the top bar's panel and buttons", kHalBenchBar}, {"a 300-shape movie", many.c_str()}};
        for (const auto& m : movieTexts)
        {
            const char* reason = nullptr;
            uikit::MovieDef* def =
                uikit::MovieDef::Parse("Bench", reinterpret_cast<const uint8_t*>(m.text), std::strlen(m.text), nullptr, &reason);
            Bench::Check(def != nullptr, std::string("the movie parses: ") + (reason ? reason : ""));
            if (!def)
                continue;
            uikit::Movie* kit = uikit::Movie::Create(def, uikit::MovieMemoryParams(), true, nullptr);
            auto* movie = new movies::MovieInstance(kit, nullptr, nullptr, nullptr, 1280, 720, 0, 1.0f, 1.0f, true, false, nullptr);
            movie->CaptureFrame();
            fArray<movies::RenderHALDevice::Quad> quads;
            // Shapes that change each frame stand somewhere they never stood: no mesh of them is
            // found again, on either side. (A movie that only moves keeps its meshes: the scene's
            // offset is the transform rows'.)
            uint32_t frames = 0;
            const auto changedQuads = [&] {
                quads.Clear();
                hal.BuildQuads(*movie, quads);
                const float shift = 0.001f * float(++frames);
                for (movies::RenderHALDevice::Quad& q : quads)
                    for (movies::RenderHALDevice::Vertex& v : q.corners)
                        v.x += shift;
            };
            // Ours: the snapshot's quads as one mesh of the cache, drawn in runs of one fill.
            const auto oursFrame = [&](bool changing) {
                hal.BeginScene(target, nullptr, 0.0f, 0.0f);
                if (changing)
                {
                    changedQuads();
                    hal.DrawQuads(quads.Data(), uint32_t(quads.Count()));
                }
                else
                    hal.Display(*movie);
                hal.EndScene();
                hal.EndFrame();
            };
            // The plain path: the same quads, a primitive at a time. An unchanged snapshot keeps a
            // mesh of its own for each primitive in the cache (found again by its vertices, as
            // ours finds the movie's); changing shapes upload each primitive's vertices as it
            // draws them.
            const auto peerFrame = [&](bool changing) {
                hal.BeginScene(target, nullptr, 0.0f, 0.0f);
                if (changing)
                    changedQuads();
                else
                {
                    quads.Clear();
                    hal.BuildQuads(*movie, quads);
                }
                for (const movies::RenderHALDevice::Quad& q : quads)
                {
                    if (!changing)
                    {
                        hal.DrawQuads(&q, 1);
                        continue;
                    }
                    const uint8_t rgba[4] = {uint8_t(q.corners[0].colour[0] * 255.0f + 0.5f),
                                             uint8_t(q.corners[0].colour[1] * 255.0f + 0.5f),
                                             uint8_t(q.corners[0].colour[2] * 255.0f + 0.5f),
                                             uint8_t(q.corners[0].colour[3] * 255.0f + 0.5f)};
                    hal.DrawSolidRectangle(movies::ClipRect{int32_t(q.corners[0].x), int32_t(q.corners[0].y),
                                                            int32_t(q.corners[2].x), int32_t(q.corners[2].y)},
                                           rgba);
                }
                hal.EndScene();
                hal.EndFrame();
            };
            for (const bool changing : {false, true})
            {
                // Outside the timing: a frame of each to fill the cache, then one more of each
                // whose counts are compared: the same quads and triangles, the draws apart; an
                // unchanged snapshot makes no mesh on either side, changing shapes make ours anew.
                movies::RenderHALStats oursStats, peerStats;
                oursFrame(changing);
                peerFrame(changing);
                hal.GetStats(oursStats, true);
                oursFrame(changing);
                hal.GetStats(oursStats, true);
                peerFrame(changing);
                hal.GetStats(peerStats, true);
                Bench::Check(oursStats.meshes == peerStats.meshes && oursStats.triangles == peerStats.triangles &&
                                 oursStats.meshes > 0,
                             "both sides draw the snapshot's quads");
                Bench::Check(peerStats.drawCalls == oursStats.meshes, "the plain path draws each primitive on its own");
                Bench::Check(changing ? oursStats.meshesMade == 1 : oursStats.meshesMade == 0 && peerStats.meshesMade == 0,
                             changing ? "changed shapes make their mesh anew" : "an unchanged snapshot makes no mesh");
                const std::string pair = std::string(changing ? "shapes changed each frame, uploaded" : "unchanged snapshot from cached meshes") +
                                         ", in runs vs a draw a primitive, " + m.name + " (draw calls " +
                                         std::to_string(oursStats.drawCalls) + " vs " + std::to_string(peerStats.drawCalls) + ")";
                // The movie's case is the unchanged one (the HUD between its changes); shapes that
                // change every frame are reported beside it.
                Bench::Pair(pair, changing ? 0.0 : 1.0, [&] { return Bench::Time([&] { oursFrame(changing); }); },
                            [&] { return Bench::Time([&] { peerFrame(changing); }); });
            }
            delete movie;
            def->Release();
        }
    }
    target->Release();
    pool->Release();
    f3dObject::DrainDeferred();
    device->Release();
    adapters->Release();
    UIDataValue::DestroyPool();
    SymbolTable::ReleaseGlobal();
}

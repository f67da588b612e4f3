// A headless terrain world for strokes through the undo system: one terrain (entity 1) of
// 128^3 voxels over rolling hills with a terrain editor, its messaging, an undo manager and the
// frame in the game's order; the bytes and content of its grid for comparisons. Shared by the
// terrain editor's tests and the editors' editing runs.
#pragma once

#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelGridView.h"
#include "Src/Game/Terrain/VoxelValueStream.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainBrushOperation.h"
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewRenderTable.h"
#include "Src/Game/TerrainEditor/TerrainEditPreviewUpdateMessage.h"
#include "Src/Game/TerrainEditor/TerrainEditor.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "undo/UndoChangeList.h"
#include "undo/UndoManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace TerrainStrokeTest
{
using namespace Game::Terrain;
using Kestro::Undo::CompletionOwner;
using Kestro::Undo::OperationComplete;

// A terrain of 128^3 voxels of 1 m (bounds -64..64) over rolling hills within 8 m of y = 0, given
// to the manager as a loaded grid.
inline VoxelGrid* StrokeHills(const VoxelCellCornerTable& table)
{
    VoxelGrid* grid = VoxelGrid::Create(VoxelGridDesc{1, 1, 1, 128, 1.0f}, &table);
    std::vector<float> heights(128 * 128);
    for (int32_t z = 0; z < 128; ++z)
        for (int32_t x = 0; x < 128; ++x)
        {
            const float fx = float(x - 64), fz = float(z - 64);
            heights[size_t(z) * 128 + size_t(x)] = 5.0f * std::sin(fx / 13.0f) * std::cos(fz / 17.0f) + 2.0f * std::sin((fx + fz) / 7.0f);
        }
    grid->FillFromHeights(heights.data(), nullptr, 127.0);
    return grid;
}

inline std::vector<uint8_t> StrokeGridBytes(const VoxelGrid& grid)
{
    VoxelMemoryValueWriter w;
    grid.Save(w);
    return std::vector<uint8_t>(w.Bytes().begin(), w.Bytes().end());
}

// Voxels whose value or storage differs between two saved grids, as text (at most a few).
inline std::string StrokeGridDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, const VoxelCellCornerTable& table)
{
    auto load = [&](const std::vector<uint8_t>& bytes) {
        VoxelMemoryValueReader r(bytes.data(), bytes.size());
        r.ReadUInt(32);
        return VoxelGrid::Load(r, &table);
    };
    VoxelGrid* ga = load(a);
    VoxelGrid* gb = load(b);
    std::string out;
    int shown = 0, total = 0;
    for (int32_t z = -20; z < 50; ++z)
        for (int32_t y = -30; y < 40; ++y)
            for (int32_t x = -20; x < 50; ++x)
            {
                const int32_t p[3] = {x, y, z};
                VoxelReadView va(*ga, VoxelBox{{x, y, z}, {x + 1, y + 1, z + 1}});
                VoxelReadView vb(*gb, VoxelBox{{x, y, z}, {x + 1, y + 1, z + 1}});
                VoxelSample sa = 0, sb = 0;
                const bool storedA = va.SampleVoxel(p, sa), storedB = vb.SampleVoxel(p, sb);
                uint16_t aa = 0, ab = 0;
                int32_t ba = 0, bb = 0;
                va.ReadCellAttributes(p, aa, ba);
                vb.ReadCellAttributes(p, ab, bb);
                if (ga->ReadSample(p) != gb->ReadSample(p) || storedA != storedB || aa != ab || ba != bb)
                {
                    ++total;
                    if (shown++ < 12)
                        out += "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + "): " +
                               std::to_string(ga->ReadSample(p)) + (storedA ? "s" : "") + " vs " +
                               std::to_string(gb->ReadSample(p)) + (storedB ? "s" : "") + " attr " + std::to_string(aa) + "/" +
                               std::to_string(ba) + " vs " + std::to_string(ab) + "/" + std::to_string(bb) + "\n";
                }
            }
    delete ga;
    delete gb;
    return std::to_string(total) + " differences\n" + out;
}

// What a terrain holds, as its readers see it: every stored leaf (position, sample, attribute
// words) in order, then every voxel's value in the box the strokes can reach. (Two grids holding
// the same may still save different node layouts: an edit folds a region's emptied nodes into
// their parents' fills, which a freshly filled terrain may not have done.)
inline std::vector<int64_t> StrokeTerrainContent(const VoxelGrid& grid)
{
    std::vector<int64_t> out;
    TerrainTest::ForEachStoredLeaf(grid, [&](const VoxelLeafCell& leaf, int32_t x, int32_t y, int32_t z) {
        out.insert(out.end(), {x, y, z, leaf.sample, leaf.attributeA, leaf.attributeB});
    });
    for (int32_t z = -20; z < 50; ++z)
        for (int32_t y = -30; y < 40; ++y)
            for (int32_t x = -20; x < 50; ++x)
            {
                const int32_t p[3] = {x, y, z};
                out.push_back(grid.ReadSample(p));
            }
    return out;
}

inline fVector3 StrokePoint(float x, float y, float z)
{
    return fVector3(x, y, z, 0.0f);
}

// What the render side was sent: per 'tepu' message its handle, offset and vertex colours.
struct SentPreview
{
    int32_t handle;
    fVector4 offset;
    uint64_t buffers;
    uint64_t triangles;
    std::vector<uint32_t> colours;
};

// A headless world of one terrain (entity 1) with a terrain editor, its messaging, an undo manager
// and the frame in the game's order: commit set, terrain edits, preview set, terrain updates, then
// the frame's remaining deliveries.
struct StrokeWorld
{
    static constexpr EntityID kTerrain = 1;

    PrivateMessageTypes types;
    Messaging::Manager messages{nullptr, types.registry};
    VoxelTerrainComponentManager terrains;
    TerrainEditorComponentManager editors;
    UndoManager undo{nullptr};
    Messaging::MessageReceiver* watcher = nullptr;
    std::mutex sentLock;
    std::vector<SentPreview> sent;

    StrokeWorld()
    {
        messages.Init();
        terrains.SetServices(&messages, nullptr, nullptr);
        editors.SetServices(&messages, &terrains, nullptr);
        watcher = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) {
            for (Messaging::Message* m : batch)
            {
                const auto* u = static_cast<const TerrainEditPreviewUpdateMessage*>(m);
                SentPreview s{u->renderRowHandle, u->offset, u->meshBuffers.Count(), 0, {}};
                for (const VoxelMeshBuffer* b : u->meshBuffers)
                {
                    s.triangles += b->IndexCount() / 3;
                    for (uint64_t v = 0; v < b->VertexCount(); ++v)
                        s.colours.push_back(b->Attributes()[v]);
                }
                std::lock_guard<std::mutex> hold(sentLock);
                sent.push_back(std::move(s));
            }
        });
        messages.GetQueue(messages.FindType(TerrainEditPreviewUpdateMessage::kCode)->typeIndex)
            .AddReceiver(&watcher, Messaging::ReceiverKind::Render);
    }
    ~StrokeWorld()
    {
        messages.GetQueue(messages.FindType(TerrainEditPreviewUpdateMessage::kCode)->typeIndex).RemoveReceiver(&watcher);
        watcher->Release();
        editors.Shutdown();
        terrains.Shutdown();
    }
    bool Build()
    {
        VoxelTerrainSpec spec{};
        spec.initialFill = -1;
        terrains.StorePendingLoad(kTerrain, StrokeHills(terrains.CornerTable()), 5);
        const TerrainEditorSpec editorSpec{"TerrainEditPreview"};
        return terrains.AddTerrain(kTerrain, &spec, nullptr) && editors.AddComponentToEntity(kTerrain, &editorSpec, nullptr);
    }
    TerrainEditor& Editor() { return *editors.GetTerrainEditor(kTerrain); }
    const VoxelGrid& Grid() { return *terrains.GetVoxelTerrain(kTerrain)->Grid(); }

    void Frame()
    {
        editors.RunCommitSet();
        terrains.RunEditTasks();
        editors.RunPreviewSet();
        terrains.RunUpdateTasks();
        undo.Update();
        messages.DeliverRemainingMessages();
    }
    // Frames until the step completes (a handful at most).
    void RunUntil(const CompletionOwner& owner)
    {
        for (int i = 0; i < 8 && !owner.IsComplete(); ++i)
            Frame();
        ASSERT_TRUE(owner.IsComplete());
    }
    // One step of the terrain list itself, driven to its end.
    template <typename Step>
    void RunStep(TerrainEditChangeList& list, Step step)
    {
        OperationComplete::Handles h = OperationComplete::Create();
        (list.*step)(std::move(h.view));
        RunUntil(h.owner);
    }
    // The height where the column at (x, z) turns from air to ground.
    float SurfaceY(int32_t x, int32_t z)
    {
        for (int32_t y = 40; y > -40; --y)
        {
            const int32_t p[3] = {x, y, z};
            if (Grid().ReadSample(p) <= 0)
                return float(y);
        }
        return 0.0f;
    }
    SentPreview LastSent()
    {
        std::lock_guard<std::mutex> hold(sentLock);
        return sent.empty() ? SentPreview{-1, {}, 0, 0, {}} : sent.back();
    }
    uint64_t SentCount()
    {
        std::lock_guard<std::mutex> hold(sentLock);
        return sent.size();
    }
};
} // namespace TerrainStrokeTest

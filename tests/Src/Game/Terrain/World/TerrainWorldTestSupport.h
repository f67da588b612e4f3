// Helpers of the terrain-in-worlds tests: specifications, grey-scale pictures written as PGM into a
// private run folder's "HeightMaps" (the process works there while a test runs), and welding of
// recorded meshes by position.
#pragma once

#include "Src/Game/Terrain/World/VoxelTerrainObject.h"
#include "tests/Src/Game/Terrain/World/VoxelTerrainRenderRecorder.h"
#include "tests/Src/Game/Terrain/MeshTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace TerrainWorldTest
{
using namespace Game::Terrain;

inline VoxelTerrainSpec Spec(int32_t gridSize, int32_t initialFill, const char* heightMap = nullptr,
                             int32_t heightSource = 0)
{
    VoxelTerrainSpec s{};
    s.gridSize = gridSize;
    s.initialFill = initialFill;
    s.heightSource = heightSource;
    s.heightMapName = heightMap;
    s.heightSourceParameterA = 300.0f;
    s.heightSourceParameterB = 700.0f;
    return s;
}

// Works in a fresh folder with a HeightMaps subfolder for the test's lifetime.
class RunFolder
{
public:
    RunFolder()
    {
        m_old = std::filesystem::current_path();
        m_dir = std::filesystem::path(::testing::TempDir()) /
                ("terrain_run_" + std::to_string(getpid()) + "_" + std::to_string(s_counter++));
        std::filesystem::create_directories(m_dir / "HeightMaps");
        std::filesystem::current_path(m_dir);
    }
    ~RunFolder()
    {
        std::filesystem::current_path(m_old);
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // A grey picture (PGM): grey(u, v) for u < width, v < height, rows by v.
    template <typename Grey>
    void WriteGrey(const std::string& name, uint32_t width, uint32_t height, Grey&& grey) const
    {
        FILE* f = std::fopen((m_dir / "HeightMaps" / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "P5\n%u %u\n255\n", width, height);
        for (uint32_t v = 0; v < height; ++v)
            for (uint32_t u = 0; u < width; ++u)
                std::fputc(int(grey(u, v)), f);
        std::fclose(f);
    }
    const std::filesystem::path& Dir() const { return m_dir; }

private:
    static inline int s_counter = 0;
    std::filesystem::path m_old, m_dir;
};

// The height the importer makes of a grey picture's column: the 3 x 3 sum of clamped pixels / 18.
template <typename Grey>
float ImportedHeight(int64_t u, int64_t v, int64_t w, int64_t h, Grey&& grey)
{
    uint32_t sum = 0;
    for (int64_t dv = -1; dv <= 1; ++dv)
        for (int64_t du = -1; du <= 1; ++du)
            sum += uint32_t(grey(uint32_t(std::clamp<int64_t>(u + du, 0, w - 1)), uint32_t(std::clamp<int64_t>(v + dv, 0, h - 1))));
    return float(sum) * (1.0f / 18.0f);
}

// Triangles of recorded meshes welded by exact position; edge use counts (undirected).
struct Weld
{
    TerrainTest::PositionIds ids;
    TerrainTest::EdgeUses edges;
    uint64_t triangles = 0;

    uint32_t Id(const float* p) { return ids.Id({p[0], p[1], p[2]}); }
    void Add(const VoxelTerrainRenderRecorder::Mesh& m)
    {
        for (uint64_t i = 0; i + 2 < m.indices.Count(); i += 3)
        {
            uint32_t t[3];
            for (int k = 0; k < 3; ++k)
                t[k] = Id(&m.positions[uint64_t(m.indices[i + k]) * 3]);
            ++triangles;
            for (int k = 0; k < 3; ++k)
            {
                const uint32_t a = t[k], b = t[(k + 1) % 3];
                if (a != b)
                    edges.Add(a, b);
            }
        }
    }
};
} // namespace TerrainWorldTest

// The path finder's test model, made by code: a 10 x 10 plaza of unit squares at height 0 with a
// 2 x 2 hole in its middle, a ramp climbing east from its edge, and an island no edge reaches.
#pragma once

#include "simulation/physics/PhysicsDescription.h"

#include <cstdint>
#include <vector>

struct PlazaModel
{
    std::vector<float> vertices;     // x, y, z per vertex
    std::vector<uint16_t> indices;   // three per triangle
    fPhysics::PhysicsShapeRecord shape;
    fPhysics::PhysicsBody body;
    fPhysics::PhysicsDescription description;

    static constexpr float kHoleMin = 4.0f, kHoleMax = 6.0f;
    static constexpr float kRampStartX = 10.0f, kRampEndX = 16.0f, kRampRise = 0.5f;  // height per metre

    // `cells` unit squares per side of the plaza (10 gives the model above; more for benchmarks).
    explicit PlazaModel(int cells = 10)
    {
        const int n = cells + 1;
        auto add = [&](float x, float y, float z) {
            vertices.insert(vertices.end(), {x, y, z});
            return uint16_t(vertices.size() / 3 - 1);
        };
        auto tri = [&](uint16_t a, uint16_t b, uint16_t c) { indices.insert(indices.end(), {a, b, c}); };
        const float scale = 10.0f / float(cells);
        for (int z = 0; z < n; ++z)
            for (int x = 0; x < n; ++x)
                add(float(x) * scale, 0.0f, float(z) * scale);
        auto at = [&](int x, int z) { return uint16_t(z * n + x); };
        for (int z = 0; z < cells; ++z)
            for (int x = 0; x < cells; ++x)
            {
                const float cx = (float(x) + 0.5f) * scale, cz = (float(z) + 0.5f) * scale;
                if (cx > kHoleMin && cx < kHoleMax && cz > kHoleMin && cz < kHoleMax)
                    continue;
                tri(at(x, z), at(x, z + 1), at(x + 1, z + 1));
                tri(at(x, z), at(x + 1, z + 1), at(x + 1, z));
            }
        // The ramp: a strip from the plaza's east edge (x = 10, z in [4, 6]) rising eastwards.
        const int zLow = int(4.0f / scale + 0.5f), zHigh = int(6.0f / scale + 0.5f);
        std::vector<uint16_t> previous;
        for (int z = zLow; z <= zHigh; ++z)
            previous.push_back(at(cells, z));
        for (int step = 1; step <= 6; ++step)
        {
            const float x = kRampStartX + float(step);
            std::vector<uint16_t> column;
            for (int z = zLow; z <= zHigh; ++z)
                column.push_back(add(x, (x - kRampStartX) * kRampRise, float(z) * scale));
            for (size_t i = 0; i + 1 < column.size(); ++i)
            {
                tri(previous[i], previous[i + 1], column[i + 1]);
                tri(previous[i], column[i + 1], column[i]);
            }
            previous = column;
        }
        // The island.
        const uint16_t a = add(20.0f, 3.0f, 0.0f), b = add(20.0f, 3.0f, 2.0f), c = add(22.0f, 3.0f, 2.0f),
                       d = add(22.0f, 3.0f, 0.0f);
        tri(a, b, c);
        tri(a, c, d);

        shape.kind = fPhysics::ShapeKind_TriangleMesh;
        shape.meshVertices = vertices.data();
        shape.meshVertexCount = uint32_t(vertices.size() / 3);
        shape.meshIndices = indices.data();
        shape.meshTriangleCount = uint32_t(indices.size() / 3);
        body.shapeList.kind = 0;
        body.shapeList.count = 1;
        body.shapeList.shapes = &shape;
        description.bodyCount = 1;
        description.bodies = &body;
    }
    PlazaModel(const PlazaModel&) = delete;
    PlazaModel& operator=(const PlazaModel&) = delete;
};

// The placement guides a main view's grid node draws: overlay shapes and line grids by drawing id,
// as the grid messages start, update and stop them. The line arrays are copied: a message's arrays
// live only until its delivery is over.
#pragma once

#include <cstdint>
#include <vector>

class GridMessage;

class ViewGridDrawings
{
public:
    struct Shape
    {
        uint8_t enabled = 1;
        int32_t id = -1;
        float rotation[4] = {};
        float position[3] = {};
        float vector[3] = {};
        float value = 0.0f;
        int32_t cellsZ = 0;
        int32_t cellsX = 0;
        uint8_t flag = 0;
    };
    struct Grid
    {
        int32_t id = -1;
        float rotation[4] = {};
        float position[3] = {};
        float size = 0.0f;
        std::vector<float> p1;  // four floats a value
        std::vector<float> p2;
        uint64_t count = 0;
    };

    // One message's command; an update of an id nothing draws and unknown commands change nothing.
    void Apply(const GridMessage& message);
    const Shape* FindShape(int32_t id) const;
    const Grid* FindGrid(int32_t id) const;
    uint64_t ShapeCount() const { return m_shapes.size(); }
    uint64_t GridCount() const { return m_grids.size(); }

private:
    std::vector<Shape> m_shapes;
    std::vector<Grid> m_grids;
};

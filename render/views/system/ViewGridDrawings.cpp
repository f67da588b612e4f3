/*
 * Keeps two lists of drawings, shapes and line grids, and changes them by one message at a time.
 * Apply picks the list from the command and has a Fill function copy the whole message into the
 * entry, so an update replaces every field. Lookups take the first entry with the id.
 */
#include "render/views/system/ViewGridDrawings.h"

#include "render/views/GridMessage.h"

#include <algorithm>
#include <cstring>

namespace
{
void FillGridShape(ViewGridDrawings::Shape& s, const GridMessage& m)
{
    s.enabled = 1;
    s.id = m.drawingID;
    std::memcpy(s.rotation, m.rotation, sizeof(s.rotation));
    std::memcpy(s.position, m.position, sizeof(s.position));
    std::memcpy(s.vector, m.cellSize, sizeof(s.vector));
    s.value = m.height;
    s.cellsZ = m.cellsZ;
    s.cellsX = m.cellsX;
    s.flag = m.flag;
}

void FillGridLines(ViewGridDrawings::Grid& g, const GridMessage& m)
{
    g.id = m.drawingID;
    std::memcpy(g.rotation, m.rotation, sizeof(g.rotation));
    std::memcpy(g.position, m.position, sizeof(g.position));
    g.size = m.lineThickness;
    // A line value is four floats, so 3 lines copy 12 floats from each array.
    const uint64_t floats = m.lineCount * 4;
    // Clearing first means a null array leaves the list empty instead of keeping the previous
    // update's lines; count is taken from the message either way.
    g.p1.clear();
    g.p2.clear();
    if (m.lineRotation)
        g.p1.assign(m.lineRotation, m.lineRotation + floats);
    if (m.lineVectors)
        g.p2.assign(m.lineVectors, m.lineVectors + floats);
    g.count = m.lineCount;
}

// The pointer goes into the vector's storage, so it holds only until the list next grows or
// shrinks.
template <typename T>
T* FindDrawing(std::vector<T>& list, int32_t id)
{
    auto it = std::find_if(list.begin(), list.end(), [id](const T& d) { return d.id == id; });
    return it == list.end() ? nullptr : &*it;
}
}  // namespace

void ViewGridDrawings::Apply(const GridMessage& m)
{
    switch (m.command)
    {
    // Start appends without looking for the id. After two starts with one id, an update reaches
    // the first entry only, while a stop removes both.
    case kGridCommand_StartGrid:
        m_shapes.emplace_back();
        FillGridShape(m_shapes.back(), m);
        break;
    case kGridCommand_UpdateGrid:
        if (Shape* s = FindDrawing(m_shapes, m.drawingID))
            FillGridShape(*s, m);
        break;
    case kGridCommand_StartLine:
        m_grids.emplace_back();
        FillGridLines(m_grids.back(), m);
        break;
    case kGridCommand_UpdateLine:
        if (Grid* g = FindDrawing(m_grids, m.drawingID))
            FillGridLines(*g, m);
        break;
    case kGridCommand_Stop:
    {
        // The stop command does not tell shapes from lines, so the id is removed from both lists.
        const int32_t id = m.drawingID;
        m_shapes.erase(std::remove_if(m_shapes.begin(), m_shapes.end(), [id](const Shape& s) { return s.id == id; }),
                       m_shapes.end());
        m_grids.erase(std::remove_if(m_grids.begin(), m_grids.end(), [id](const Grid& g) { return g.id == id; }),
                      m_grids.end());
        break;
    }
    default:
        break;
    }
}

const ViewGridDrawings::Shape* ViewGridDrawings::FindShape(int32_t id) const
{
    return FindDrawing(const_cast<std::vector<Shape>&>(m_shapes), id);
}

const ViewGridDrawings::Grid* ViewGridDrawings::FindGrid(int32_t id) const
{
    return FindDrawing(const_cast<std::vector<Grid>&>(m_grids), id);
}

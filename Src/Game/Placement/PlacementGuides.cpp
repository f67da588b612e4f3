// The grid drawing and the vertical line guide: the cells a region covers in a grid's lattice,
// and the start, update and stop messages of both guides.
#include "Src/Game/Placement/PlacementGuides.h"

#include "scripting/game/PlacementMaths.h"

#include <cfloat>

namespace Game::PlacementLib
{
using namespace Maths;

namespace
{
// More cells than any region the tools draw; larger counts are treated as none.
constexpr float kMaxDrawnCells = 1048576.0f;
} // namespace

// Turns a region or a height into the messages that start, update and stop a guide on the scene
// graph. Each guide takes a fresh drawing id when it starts and puts it in the updates and the
// stop that follow, so they name the same drawing. Changing a field sends nothing; the next start
// or update reads the current fields and fills a whole message. A guide destroyed while still
// drawing sends its own stop.
LocalGridDrawScope::~LocalGridDrawScope()
{
    if (isDrawing && m_sceneGraph)
        m_sceneGraph->SendStop(drawingID);
}

// Takes the bounding box of the region's four corners in grid space and widens it to whole cells,
// so a region turned against the grid covers more cells than its size alone suggests.
GridDrawing LocalGridDrawScope::ComputeDrawing() const
{
    const float w = regionSize[0] * 0.5f, d = regionSize[1] * 0.5f;
    const float signs[4][2] = {{1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {-1.0f, -1.0f}};
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const auto& s : signs)
    {
        const fVector3 world = Add(Rotate(region.orientation, V3(s[0] * w, 0.0f, s[1] * d)), region.position);
        const fVector3 g = localGrid.ToGridSpace(world);
        for (int i = 0; i < 3; ++i)
        {
            lo[i] = g[i] < lo[i] ? g[i] : lo[i];
            hi[i] = g[i] > hi[i] ? g[i] : hi[i];
        }
    }
    float cells[3], centre[3];
    for (int i = 0; i < 3; ++i)
    {
        const float step = localGrid.cellSize[i];
        // An axis without a lattice (a step of 0 or less) covers no cells; the count is kept
        // where an integer can hold it, so no NaN or overflow reaches the message.
        if (!(step > 0.0f))
        {
            cells[i] = 0.0f;
            centre[i] = (lo[i] + hi[i]) * 0.5f;
            continue;
        }
        // Rounding outwards counts partly covered cells: with step 2, lo 1 and hi 5, first is 0
        // and last is 3, giving 3 cells centred on 3.
        const float first = Floor(lo[i] / step);
        const float last = Ceil(hi[i] / step);
        cells[i] = last - first;
        // The range test is negated because comparisons with NaN are false, which sends NaN here
        // too.
        if (!(cells[i] >= 0.0f && cells[i] <= kMaxDrawnCells))
            cells[i] = 0.0f;
        centre[i] = (first + cells[i] * 0.5f) * step;
    }
    GridDrawing out;
    out.position = localGrid.FromGridSpace(V3(centre[0], centre[1], centre[2]));
    // Replaces the world height from the lattice, so the grid lies on the ground; a region at 5
    // over ground level 2 then gets height 3.
    out.position[1] = groundLevel;
    out.rotation = localGrid.orientation;
    out.cellSize = V3(localGrid.cellSize[0], localGrid.cellSize[1], localGrid.cellSize[2]);
    out.height = region.position[1] - groundLevel;
    out.cellsZ = int32_t(cells[2]);
    out.cellsX = int32_t(cells[0]);
    return out;
}

void LocalGridDrawScope::Send(uint32_t command)
{
    GridMessage* m = m_sceneGraph ? m_sceneGraph->Create() : nullptr;
    if (!m)
        return;
    const GridDrawing drawing = ComputeDrawing();
    m->command = command;
    m->drawingID = drawingID;
    for (int i = 0; i < 4; ++i)
        m->rotation[i] = drawing.rotation[i];
    for (int i = 0; i < 3; ++i)
    {
        m->position[i] = drawing.position[i];
        m->cellSize[i] = drawing.cellSize[i];
    }
    m->height = drawing.height;
    m->cellsZ = drawing.cellsZ;
    m->cellsX = drawing.cellsX;
    m->flag = flag;
    m_sceneGraph->Post(m);
}

void LocalGridDrawScope::StartDrawing()
{
    if (isDrawing || !m_sceneGraph)
        return;
    drawingID = m_sceneGraph->TakeDrawingID();
    Send(kGridCommand_StartGrid);
    isDrawing = true;
}

void LocalGridDrawScope::UpdateDrawing()
{
    if (isDrawing)
        Send(kGridCommand_UpdateGrid);
}

void LocalGridDrawScope::StopDrawing()
{
    if (!isDrawing)
        return;
    // No null test is needed, since isDrawing only becomes true after StartDrawing has found a
    // channel. The id keeps its old value afterwards, so isDrawing alone tells whether a drawing
    // is running.
    m_sceneGraph->SendStop(drawingID);
    isDrawing = false;
}

// The drawer's one vector is shared by all its messages; the reference held from here is given up
// in the destructor.
VerticalLineDrawer::VerticalLineDrawer(GridMessageChannel* sceneGraph)
    : m_sceneGraph(sceneGraph), m_lineVector(SharedLineVector::Create())
{
}

VerticalLineDrawer::~VerticalLineDrawer()
{
    if (drawingID != -1 && m_sceneGraph)
        m_sceneGraph->SendStop(drawingID);
    // Messages still in flight keep the vector until their delivery is over.
    m_lineVector->Release();
}

// This also resets the rotation, and StartDrawing calls it, so a rotation assigned before the
// start is lost. A height of 3 is stored as -3.
void VerticalLineDrawer::SetTopPositionAndHeight(const fVector3& top, float height)
{
    rotation = fQuaternion::Identity();
    topPosition = top;
    m_lineVector->values[0] = -height;
}

void VerticalLineDrawer::SendLine(uint32_t command)
{
    GridMessage* m = m_sceneGraph ? m_sceneGraph->Create() : nullptr;
    if (!m)
        return;
    m->command = command;
    m->drawingID = drawingID;
    for (int i = 0; i < 4; ++i)
        m->rotation[i] = rotation[i];
    for (int i = 0; i < 3; ++i)
        m->position[i] = topPosition[i];
    m->lineThickness = thickness;
    // This points at a constant that lives as long as the program, so it needs no reference,
    // unlike the vector on the next line.
    m->lineRotation = kLineIdentityRotation;
    m->PointAtLineVector(m_lineVector);
    m->lineCount = 1;
    m_sceneGraph->Post(m);
}

void VerticalLineDrawer::StartDrawing(const fVector3& top, float height, float lineThickness)
{
    if (drawingID != -1 || !m_sceneGraph)
        return;
    // The fields and the id must be set before SendLine, which reads them all from the drawer.
    SetTopPositionAndHeight(top, height);
    thickness = lineThickness;
    drawingID = m_sceneGraph->TakeDrawingID();
    SendLine(kGridCommand_StartLine);
}

void VerticalLineDrawer::UpdateDrawing()
{
    if (drawingID != -1)
        SendLine(kGridCommand_UpdateLine);
}

void VerticalLineDrawer::StopDrawing()
{
    if (drawingID == -1)
        return;
    m_sceneGraph->SendStop(drawingID);
    // The id doubles as the drawing state, so -1 lets StartDrawing run again and keeps the
    // destructor from sending a second stop.
    drawingID = -1;
}
} // namespace Game::PlacementLib

// The two placement guides the editor shows while placing: the drawing of a local grid over a
// region (LocalGridDrawScope) and a vertical line under a piece (VerticalLineDrawer). Both send
// GridMessages to the scene graph and stop their drawing when the last reference goes. Main game
// thread only; the messages are drawn on the render side.
#pragma once

#include "render/views/GridMessage.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "scripting/game/LocalGrid.h"

#include <cstdint>

namespace Game::PlacementLib
{
// What one grid start or update message carries, computed from a scope's fields.
struct GridDrawing
{
    fQuaternion rotation;
    fVector3 position;
    fVector3 cellSize;
    float height = 0.0f;
    int32_t cellsZ = 0;
    int32_t cellsX = 0;
};

class LocalGridDrawScope final : public fRefCounted
{
public:
    // The channel must outlive the scope.
    explicit LocalGridDrawScope(GridMessageChannel* sceneGraph) : m_sceneGraph(sceneGraph) {}

    // Only when not drawing: a new drawing id and the start command.
    void StartDrawing();
    // Only while drawing: the update command with the current id.
    void UpdateDrawing();
    // Only while drawing: the stop command.
    void StopDrawing();

    // The setters of the scripting interface; nothing is sent until the next start or update.
    void SetLocalGrid(const Game::PlacementLib::LocalGrid& grid) { localGrid = grid; }
    void SetRegion(const fTransformQ& transform, float sizeX, float sizeZ)
    {
        region = transform;
        regionSize[0] = sizeX;
        regionSize[1] = sizeZ;
    }
    void SetGroundLevel(float level) { groundLevel = level; }

    // The region's cells in the grid's lattice, as the start and update messages carry them.
    GridDrawing ComputeDrawing() const;
    bool IsDrawing() const { return isDrawing; }
    int32_t DrawingID() const { return drawingID; }

    Game::PlacementLib::LocalGrid localGrid;
    fTransformQ region{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    float regionSize[2] = {0.0f, 0.0f};
    float groundLevel = 0.0f;
    uint8_t flag = 0;

private:
    ~LocalGridDrawScope() override;
    void Send(uint32_t command);

    GridMessageChannel* m_sceneGraph;
    int32_t drawingID = 0;
    bool isDrawing = false;
};

class VerticalLineDrawer final : public fRefCounted
{
public:
    explicit VerticalLineDrawer(GridMessageChannel* sceneGraph);

    // Only when not drawing.
    void StartDrawing(const fVector3& topPosition, float height, float thickness);
    // Only while drawing: the update command with the stored rotation, top, thickness and vector.
    void UpdateDrawing();
    // Only while drawing: the stop command; the drawer is then not drawing (id -1).
    void StopDrawing();
    // Rotation identity, the top and the negated height stored; nothing is sent.
    void SetTopPositionAndHeight(const fVector3& topPosition, float height);

    int32_t DrawingID() const { return drawingID; }
    const float* LineVector() const { return m_lineVector->values; }
    // The references on the line vector: the drawer's own and one per message not yet delivered.
    int32_t LineVectorReferences() const { return m_lineVector->RefCount(); }

    float thickness = 0.0f;
    fQuaternion rotation = fQuaternion::Identity();
    fVector3 topPosition{0.0f, 0.0f, 0.0f, 0.0f};

private:
    ~VerticalLineDrawer() override;
    void SendLine(uint32_t command);

    GridMessageChannel* m_sceneGraph;
    int32_t drawingID = -1;
    SharedLineVector* m_lineVector;
};
} // namespace Game::PlacementLib

// The rails' share of the renderer in a game world: each rail's mesh set goes to the extrusion
// renderer's recording stand-in (one transform block of the rail's frames, one instance block and
// mesh entry per drawn part), and while its section is edited its height grid goes to the scene
// graph as a 'sglg' grid message, whose arrays stay alive until the message is released.
#pragma once

#include "render/models/ExtrusionManager.h"
#include "Src/Game/Track/TrackWorldServices.h"

#include <functional>
#include <map>
#include <mutex>

namespace Messaging
{
class Manager;
}
class GridMessageChannel;
namespace Game::TrackLib
{
class RailGroundProbe;
}

class GameRailRenderSide final : public Game::TrackLib::RailMeshSetBuilder
{
public:
    // shown: the world transform the rail's points are placed by (its track's); ground: null without terrain.
    using ShownTransform = std::function<fTransformQ(EntityID rail)>;
    // The grid channel is the world's and outlives this.
    GameRailRenderSide(GridMessageChannel* grids, ShownTransform shown, Game::TrackLib::RailGroundProbe* ground);
    ~GameRailRenderSide();
    GameRailRenderSide(const GameRailRenderSide&) = delete;
    GameRailRenderSide& operator=(const GameRailRenderSide&) = delete;

    void BuildMeshSet(EntityID rail, const Game::TrackLib::RailCurve& curve, const Game::TrackLib::TrackMesh* mesh,
                      const fVector4& startColour, const fVector4& endColour, const fStringA& meshGroup, bool capNear,
                      bool capFar, ExtrusionClientPiece& out) override;
    void RemoveHeightGrid(EntityID rail) override;
    void BuildHeightGrid(EntityID rail, const Game::TrackLib::RailRecord& record, Game::TrackLib::RailGridKind kind) override;

    // The caps of the rail's last mesh set (0 to 2) and whether it has a height grid drawn.
    uint32_t CapCount(EntityID rail) const;
    bool HasHeightGrid(EntityID rail) const;
    uint64_t HeightGridCount() const;

private:
    // Where the rail's points are shown: its track's world transform, the identity without one.
    fTransform Shown(EntityID rail) const;

    GridMessageChannel* m_grids;
    ShownTransform m_shown;
    Game::TrackLib::RailGroundProbe* m_ground;
    mutable std::mutex m_lock;
    std::map<EntityID, uint32_t> m_caps;
    std::map<EntityID, int32_t> m_drawings;  // rail -> its grid's drawing id
};

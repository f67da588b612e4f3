// Writes the content park's placed pieces through the real "PlacementPartData" save client as a
// plain world save: three wall pieces, an arch over a path with its join part key, a kiosk
// (a facility prop), a statue (a static prop), a fourth wall away north and the carousel's and the
// coaster's entrance booths (path props), grouped in one building.
// Usage: qlm_placement_save_writer <out file>
#include "Src/Game/Placement/OfflinePlacementWorld.h"
#include "Src/Game/Placement/PlacementPartOperation.h"
#include "data/serialisation/WorldSerialisation.h"

#include <cmath>
#include <cstdio>

using namespace Game::PlacementLib;

namespace
{
PlacementPartDataRef Piece(PlacementPartManager& parts, uint8_t kind, const char* name, float x, float y, float z, float yaw)
{
    PlacementPartDataRef d = parts.CreatePartData(kind, fStringA(name));
    auto& p = static_cast<ModularSceneryPartData&>(*d);
    p.prefabName = fStringA(name);
    p.position = fVector3(x, y, z, 0.0f);
    p.rotation = fQuaternion(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f));
    p.buildingGroupPartID = 1;
    // The editor's move object of the piece: grid prop 1, path prop 4, facility prop 5, else 0.
    p.moveObjectType = kind == kPlacementPartKind_GridProp ? 1 : kind == kPlacementPartKind_PathProp ? 4 : kind == kPlacementPartKind_FacilityProp ? 5 : 0;
    if (kind == kPlacementPartKind_GridProp || kind == kPlacementPartKind_PathProp || kind == kPlacementPartKind_FacilityProp)
    {
        auto& g = static_cast<GridPropPartData&>(p);
        g.gridCellSize = fVector3(1.0f, 1.0f, 1.0f, 0.0f);
        g.boundingSize = fVector3(4.0f, 2.0f, 0.2f, 0.0f);
    }
    return d;
}

void Place(PlacementPartManager& parts, int32_t id, const PlacementPartDataRef& data, uint8_t partKind)
{
    fRefHandle<PlacementPartOperation>(new PlacementPartOperation(partKind, &parts, id, data))->Do(Kestro::Undo::CompletionView());
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: qlm_placement_save_writer <out file>\n");
        return 2;
    }
    OfflinePlacementWorld world;
    PlacementPartManager parts;
    parts.Init(&world, nullptr, &world);

    PlacementPartDataRef group = parts.CreateGroupData(kPlacementPartKind_BuildingGroup);
    auto& building = static_cast<BuildingGroupPartData&>(*group);
    building.name = fStringW::FromCString("Gatehouse");
    building.grid.cellSize = fVector4(1.0f, 1.0f, 1.0f, 0.0f);
    building.grid.origin = fVector4(20.0f, 0.0f, 20.0f, 0.0f);

    struct Placed
    {
        uint8_t kind;
        const char* prefab;
        float x, y, z, yaw;
    } const pieces[] = {
        {kPlacementPartKind_GridProp, "SceneryWall", 20.0f, 0.0f, 20.0f, 0.0f},
        {kPlacementPartKind_GridProp, "SceneryWall", 24.0f, 0.0f, 20.0f, 0.0f},
        {kPlacementPartKind_GridProp, "SceneryWall", 26.1f, 0.0f, 22.1f, 1.5707964f},
        {kPlacementPartKind_PathProp, "SceneryArch", 30.0f, 0.0f, 20.0f, 0.0f},
        // The kiosk stands on the grass east of the plaza's ring, in the park camera's view, its
        // chimney's smoke against the slope behind. The ground there rises to the north-east
        // (from about -20.9 m at its south-west corner to -19.2 m at its north-east one): its
        // floor sits a little above the lowest corner, its back sunk into the slope.
        {kPlacementPartKind_FacilityProp, "SceneryKiosk", 76.0f, -20.6f, 121.0f, 0.0f},
        {kPlacementPartKind_StaticProp, "SceneryStatue", 38.0f, 0.0f, 20.0f, 0.0f},
        // North of the plaza, behind the park's viewpoint.
        {kPlacementPartKind_GridProp, "SceneryWall", 90.0f, 0.0f, 190.0f, 0.0f},
        // The carousel's entrance booth, west of its entrance gate at the ride's level, turned with
        // the ride: guests come in from the path ring at its west end and queue from its east end.
        {kPlacementPartKind_PathProp, "RideEntranceBooth", 82.0f, -22.0f, 110.0f, 1.5707964f},
        // The coaster's entrance booth, west of its station's entrance gate at the station's level,
        // turned the same way.
        {kPlacementPartKind_PathProp, "RideEntranceBooth", 100.0f, -15.8f, 133.0f, 1.5707964f},
    };
    int32_t id = 2;
    for (const Placed& p : pieces)
    {
        PlacementPartDataRef d = Piece(parts, p.kind, p.prefab, p.x, p.y, p.z, p.yaw);
        if (p.kind == kPlacementPartKind_PathProp || p.kind == kPlacementPartKind_FacilityProp)
            static_cast<PathPropPartData&>(*d).joinPartKey = 0x5C00000000ull + uint64_t(id);
        building.AddMember(id, p.kind != kPlacementPartKind_StaticProp);
        Place(parts, id++, d, 1);
    }
    Place(parts, 1, group, 0);

    Serialisation::WorldSerialisation save;
    save.Initialise(nullptr, nullptr, "Park");
    PlacementPartSaveClient client(parts);
    save.RegisterClient(PlacementPartManager::kSaveClientName, PlacementPartManager::kSaveVersion, &client);
    fMemoryStream stream;
    Serialisation::BinaryWriter writer(&stream);
    save.WriteWorld(writer);
    save.UnregisterClient(PlacementPartManager::kSaveClientName);

    // A world file of the content ends in the check its load holds it to.
    Serialisation::WorldSerialisation::AppendContentCheck(stream);
    FILE* file = std::fopen(argv[1], "wb");
    const bool ok = file && std::fwrite(stream.GetData(), 1, stream.GetSize(), file) == stream.GetSize();
    if (file && std::fclose(file) != 0)
        return 1;
    if (!ok)
    {
        std::fprintf(stderr, "qlm_placement_save_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

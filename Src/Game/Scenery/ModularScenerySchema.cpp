// The "ModularScenery" tables and statements.
#include "Src/Game/Scenery/ModularScenerySchema.h"

namespace Game::PlacementLib
{
const char* const kModularScenerySchemaSql =
    "CREATE TABLE SceneryPieces(ResourceName TEXT PRIMARY KEY, MoveObjectType INTEGER NOT NULL DEFAULT 0,"
    " PlacementPartType INTEGER NOT NULL DEFAULT 0, ControlPointX REAL, ControlPointY REAL, ControlPointZ REAL,"
    " SurfacePlacementStyle INTEGER);"
    "CREATE TABLE GridPieces(ResourceName TEXT PRIMARY KEY, CellX REAL NOT NULL, CellY REAL NOT NULL, CellZ REAL NOT NULL,"
    " BoundX REAL NOT NULL, BoundY REAL NOT NULL, BoundZ REAL NOT NULL, GridAlignmentStyle INTEGER NOT NULL);"
    "CREATE TABLE JoinPieces(ResourceName TEXT PRIMARY KEY, PathJoinPart TEXT, FacilityJoinPart TEXT);";

const ModularSceneryStatementText kModularSceneryStatements[kModularSceneryStatementCount] = {
    {"GetMoveObjectType", "SELECT MoveObjectType FROM SceneryPieces WHERE ResourceName = ?1;"},
    {"GetPlacementPartType", "SELECT PlacementPartType FROM SceneryPieces WHERE ResourceName = ?1;"},
    {"GetAttachmentPropData",
     "SELECT ControlPointX, ControlPointY, ControlPointZ, SurfacePlacementStyle FROM SceneryPieces"
     " WHERE ResourceName = ?1 AND SurfacePlacementStyle IS NOT NULL;"},
    {"GetGridPropData",
     "SELECT CellX, CellY, CellZ, BoundX, BoundY, BoundZ, GridAlignmentStyle FROM GridPieces WHERE ResourceName = ?1;"},
    {"GetJoinPartResourceNameForPathProp",
     "SELECT PathJoinPart FROM JoinPieces WHERE ResourceName = ?1 AND PathJoinPart IS NOT NULL;"},
    {"GetJoinPartResourceNameForFacilityProp",
     "SELECT FacilityJoinPart FROM JoinPieces WHERE ResourceName = ?1 AND FacilityJoinPart IS NOT NULL;"},
    {"GetBaseSceneryPartData",
     "SELECT MoveObjectType, PlacementPartType, SurfacePlacementStyle FROM SceneryPieces WHERE ResourceName = ?1;"},
};
} // namespace Game::PlacementLib

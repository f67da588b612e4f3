// The "ModularScenery" tables and statements.
#include "Src/Game/Scenery/ModularScenerySchema.h"

#include "data/database/DatabaseConnection.h"
#include "data/database/DatabaseRecords.h"
#include "data/database/NamedDatabase.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/database/PreparedStatement.h"

#include <sqlite3.h>

namespace Game::PlacementLib
{
// Builds the in-process piece database and binds the named lookups that read it. The first table
// holds the general data of a piece, the second its grid cell and bounds, the third the names of
// its join parts, each keyed by resource name. CreateModularSceneryDatabase makes an empty
// database, runs this script on it and then binds one statement per table entry below. It adds no
// rows, so the lookups find nothing until pieces are inserted.
const char* const kModularScenerySchemaSql =
    "CREATE TABLE SceneryPieces(ResourceName TEXT PRIMARY KEY, MoveObjectType INTEGER NOT NULL DEFAULT 0,"
    " PlacementPartType INTEGER NOT NULL DEFAULT 0, ControlPointX REAL, ControlPointY REAL, ControlPointZ REAL,"
    " SurfacePlacementStyle INTEGER);"
    "CREATE TABLE GridPieces(ResourceName TEXT PRIMARY KEY, CellX REAL NOT NULL, CellY REAL NOT NULL, CellZ REAL NOT NULL,"
    " BoundX REAL NOT NULL, BoundY REAL NOT NULL, BoundZ REAL NOT NULL, GridAlignmentStyle INTEGER NOT NULL);"
    "CREATE TABLE JoinPieces(ResourceName TEXT PRIMARY KEY, PathJoinPart TEXT, FacilityJoinPart TEXT);";

// Each query takes the resource name as ?1 and, as that is the primary key, returns at most one
// row. The IS NOT NULL filters turn a missing value into no row: a piece with a null
// SurfacePlacementStyle gives nothing from GetAttachmentPropData, while GetBaseSceneryPartData
// still returns its row with a null last column.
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
     "SELECT ResourceName, MoveObjectType, PlacementPartType, SurfacePlacementStyle FROM SceneryPieces WHERE ResourceName = ?1;"},
};

namespace
{
// The records the statements are made over: one text parameter, numbered 1. They live for the
// program, as statement records of a loaded resource would.
const StatementParameterDesc g_resourceNameParameter{0, StatementValue_Text, 1, 0, {0, 0, 0}, nullptr, nullptr};

// Static storage, because each PreparedStatement is given the address of its record here.
PreparedStatementDesc g_statementRecords[kModularSceneryStatementCount];
} // namespace

bool CreateModularSceneryDatabase(NamedDatabaseManager& databases)
{
    const fStringA name("ModularScenery");
    if (!databases.CreateEmptyDatabase(name))
        return false;
    NamedDatabase* database = databases.FindDatabase(name);
    DatabaseConnection* connection = database ? database->Connection() : nullptr;
    // sqlite3_exec runs the three CREATE statements in turn and stops at the first error. This
    // comes before binding because SQLite can compile a query only when its tables exist.
    if (!connection || sqlite3_exec(connection->Handle(), kModularScenerySchemaSql, nullptr, nullptr, nullptr) != SQLITE_OK)
    {
        // Drops the database after a failure, so that one with only some of its tables does not
        // stay registered under the name.
        databases.UnloadDatabase(name);
        return false;
    }
    for (int i = 0; i < kModularSceneryStatementCount; ++i)
    {
        // The record is filled completely before its address goes to the statement. A later call
        // writes the same values again.
        PreparedStatementDesc& record = g_statementRecords[i];
        record.parameters = &g_resourceNameParameter;
        record.parameterCount = 1;
        record.name = kModularSceneryStatements[i].name;
        record.sql = kModularSceneryStatements[i].sql;
        database->BindStatement(fStringA(record.name), new PreparedStatement(database, &record));
    }
    return true;
}
} // namespace Game::PlacementLib

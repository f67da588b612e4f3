// The "ModularScenery" database as this game ships it: the tables of scenery pieces and the SQL
// of its seven prepared statements, each with one text parameter (?1, a piece's resource name).
// The content build writes the database from these, and tests build their fixture from them.
#pragma once

class NamedDatabaseManager;

namespace Game::PlacementLib
{
struct ModularSceneryStatementText
{
    const char* name;
    const char* sql;
};

extern const char* const kModularScenerySchemaSql;
constexpr int kModularSceneryStatementCount = 7;
extern const ModularSceneryStatementText kModularSceneryStatements[kModularSceneryStatementCount];

// Makes the named database "ModularScenery" in memory: the tables, then the seven statements bound
// under their names (each with its text parameter ?1). False, with nothing left behind, when the
// name is taken or the SQL fails; the pieces' rows are added by whoever owns the content.
bool CreateModularSceneryDatabase(NamedDatabaseManager& databases);
} // namespace Game::PlacementLib

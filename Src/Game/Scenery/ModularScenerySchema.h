// The "ModularScenery" database as this game ships it: the tables of scenery pieces and the SQL
// of its seven prepared statements, each with one text parameter (?1, a piece's resource name).
// The content build writes the database from these, and tests build their fixture from them.
#pragma once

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
} // namespace Game::PlacementLib

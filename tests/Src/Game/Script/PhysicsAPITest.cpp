// api.physics: the game class loads the engine physics module first, adds nothing of its own and
// answers the engine table's entries through its metatable.
#include "tests/Src/Game/Script/ParkScriptFixture.h"

#include <gtest/gtest.h>

namespace
{
using PhysicsScript = ParkScriptWorld;

TEST_F(PhysicsScript, TheGameClassLoadsTheEngineModuleAndAnswersThroughIt)
{
    WithPark([&](GameWorld&) {
        RunCases({"getmetatable(require('Game::LuaScript::API::Physics')).__index == "
                  "require('Kestro::LuaScript::API::Physics')",
                  "require('Game::LuaScript::API::Physics') ~= require('Kestro::LuaScript::API::Physics')"},
                 {});
        // An entry of the engine table is what the game class answers, and the game table has none
        // of its own beyond the class table's metafields.
        EXPECT_EQ(Run("local engine = require('Kestro::LuaScript::API::Physics')\n"
                      "engine.ProbeEntry = 41\n"
                      "assert(api.physics.ProbeEntry == 41)\n"
                      "engine.ProbeEntry = nil\n"
                      "for k, v in pairs(require('Game::LuaScript::API::Physics')) do\n"
                      "  assert(type(k) ~= 'string' or k:sub(1, 1) == '_', k)\n"
                      "end"),
                  "");
    });
}
} // namespace

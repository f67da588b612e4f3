// A path system over the test world for one test, and commits of added and removed parts.
// The world and system go before the symbol table: their parts' path types name symbols.
#pragma once

#include "PathWorldFake.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathSystem.h"

#include <memory>
#include <vector>

namespace PathsTest
{
class PathSystemFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        world = std::make_unique<PathWorldFake>();
        system = std::make_unique<Game::PathsLib::PathSystem>(7, world.get());
    }
    void TearDown() override
    {
        system.reset();
        world.reset();
        PathsFixture::TearDown();
    }
    // Removals first, so added parts connect to what stays.
    Game::PathsLib::PathChangeListRef Commit(const std::vector<Game::PathsLib::PathPartRef>& add,
                                             const std::vector<Game::PathsLib::PathPartRef>& remove = {})
    {
        Game::PathsLib::PathChangeListRef list = system->CreateChangeList();
        for (const Game::PathsLib::PathPartRef& p : remove)
            list->RemovePathPart(p);
        for (const Game::PathsLib::PathPartRef& p : add)
            list->AddPathPart(p, true);
        list->Do(Kestro::Undo::CompletionView());
        return list;
    }

    std::unique_ptr<PathWorldFake> world;
    std::unique_ptr<Game::PathsLib::PathSystem> system;
};
} // namespace PathsTest

// ScenarioSelfChecks: the program's own checks that a scenario's content asks for (the module
// "Scenario.SelfChecks" in it) beside the scenario's scripts, which print their own outcomes. The
// park's ground model and one path across it, the placement parts of the park script's world
// save read back from its file, the scenery database and what the path props' join parts take
// from it, and what only the program can tell of the park script's entities and interface texts.
// A plain run's content has no such module: none of this runs. Stepped on the game thread.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class GameApplication;
class GameWorld;
class ParkPathProbe;

class ScenarioSelfChecks
{
public:
    static constexpr const char* kModuleName = "Scenario.SelfChecks";
    // The park script's entities and texts are read once its bring-up has run this many frames.
    static constexpr uint32_t kScriptReportFrame = 100;

    ScenarioSelfChecks(GameApplication& game, const fStringA& worldName) : m_game(game), m_world(worldName) {}
    ~ScenarioSelfChecks();
    ScenarioSelfChecks(const ScenarioSelfChecks&) = delete;
    ScenarioSelfChecks& operator=(const ScenarioSelfChecks&) = delete;

    // One active frame of the park (counted from 1); `last`: the run quits after it.
    void Step(GameWorld& park, uint32_t activeFrame, bool last);

private:
    void LogGroundModel(GameWorld& park);
    void LogSceneryData(GameWorld& park);
    void LogSaveReadBack(GameWorld& park);
    void LogScriptEntities(GameWorld& park);

    GameApplication& m_game;
    fStringA m_world;
    // Lives as long as the application's checks, so a delivery never finds it gone.
    ParkPathProbe* m_pathProbe = nullptr;
    bool m_saveReadBack = false;
};

// The resource types the program registers at start-up (the engine's two tables, models, text,
// script modules and the game's own types), registered once beside the archive targets' blob type, so
// that fuzzed archives reach the real type loaders and not only the archive reader.
#pragma once

#include "Src/Game/Application/GameResourceTypes.h"
#include "application/EngineResourceTypes.h"
#include "data/database/DatabaseLayer.h"
#include "kestro/src/core/resource/TextResourceType.h"
#include "script/host/ScriptModules.h"
#include "simulation/physics/ModelPhysicsResource.h"

// After FuzzArchive::Start (the type registry must exist).
inline void FuzzRegisterEngineTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // Database images open through SQLite, which the program starts before its types.
    DatabaseLayerAddUse(nullptr, false);
    TextResourceType::Register();
    EngineResourceTypes::RegisterTableA();
    EngineResourceTypes::RegisterTableB();
    ModelPhysicsResourceType::Register();
    GameResourceTypes::Register();
    ScriptModules::RegisterType();
}

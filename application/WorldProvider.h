// What the world manager asks of the application about worlds: whether a description exists,
// the descriptions' names, and (as its factory) a new world made with the application's services.
#pragma once

#include "application/world/World.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class WorldProvider : public WorldFactory
{
public:
    virtual bool IsWorldAvailable(const char* name) = 0;
    // The same for a string; a null string asks for the empty name.
    virtual bool IsWorldAvailableByName(const fStringA* name) = 0;
    virtual uint32_t ReservedQuery() { return 0; }
    // Appends the names of ListWorlds that contain `text` regardless of case, in that order.
    virtual void FindWorlds(fArray<fStringA>& names, const char* text) = 0;
    // Appends the names of every loaded description, sorted, each once.
    virtual void ListWorlds(fArray<fStringA>& names) = 0;
};

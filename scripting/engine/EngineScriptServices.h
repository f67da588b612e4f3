// How the engine script classes reach a world's services through their context: by the service's
// own type id, as the world's service table holds it (a WorldService).
#pragma once

#include "kestro/src/core/world/WorldService.h"
#include "script/host/binding/ScriptContext.h"

namespace EngineScript
{
template <class T>
T* FindService(ScriptContext* context)
{
    if (!context)
        return nullptr;
    return static_cast<T*>(static_cast<WorldService*>(context->FindService(T::kServiceTypeId)));
}
} // namespace EngineScript

// The time, random and telemetry script classes of the application set over the fake application
// (its real pause manager, its level names registered), with a current context that answers a
// world of its own for the world's service type.
#pragma once

#include "ApplicationScriptFixture.h"

// A world's scope: `world` is only an identity, never read through.
class IdentityWorldScope final : public ScriptContext
{
public:
    void* FindService(uint32_t typeId) override { return typeId == World::kServiceTypeId ? world : nullptr; }
    void* world = nullptr;
};

class TimeScripts : public ApplicationScripts
{
protected:
    void SetUp() override
    {
        ApplicationScripts::SetUp();
        // The level names live in the global symbol table, made by the base.
        app.pause.RegisterLevelNames();
        scope.world = &worldA;
        set->SetContext(&scope);
    }
    // One application frame's advance with the given steps (nanoseconds).
    void Step(int64_t scaled, int64_t raw = 16000000) { set->Advance(raw, scaled); }

    IdentityWorldScope scope;
    int worldA = 0;
};

// What the guests use of the motion graphs: an entity's variable set, a variable's handle by name,
// and setting bool and float variables. Until motion graphs run in the park, the world's source
// answers no variables.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

namespace Game::Guests
{
struct MotionGraphVariableHandle
{
    uint64_t words[2] = {0, 0};
};

class MotionGraphVariables
{
public:
    virtual MotionGraphVariableHandle FindHandle(const char* name) = 0;
    virtual void SetBool(const MotionGraphVariableHandle& handle, bool value) = 0;
    virtual void SetFloat(const MotionGraphVariableHandle& handle, float value) = 0;

protected:
    ~MotionGraphVariables() = default;
};

class MotionGraphVariableSource
{
public:
    // The variable set of the entity's motion-graph instance; null for none.
    virtual MotionGraphVariables* GetVariables(EntityID entity) = 0;

protected:
    ~MotionGraphVariableSource() = default;
};
} // namespace Game::Guests

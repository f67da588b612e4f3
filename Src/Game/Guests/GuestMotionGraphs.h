// What the guests and the rides use of the motion graphs: an entity's variable set, a variable's
// handle by name, and setting bool and float variables; an entity's instance with its data
// streams (each named by its provider and its own name) and the providers registered with it.
// Until motion graphs run in the park, the world's sources answer no variables and no instance.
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
// An object that answers an instance's data streams addressed to it by name.
class MotionGraphStreamProvider
{
public:
    virtual void OnStreamRequested(int32_t stream) = 0;
    virtual void OnStreamReleased(int32_t stream) = 0;

protected:
    ~MotionGraphStreamProvider() = default;
};

// The value record a stream's current value is asked with; its defaults are the reading's own.
struct MotionGraphStreamQuery
{
    uint32_t word = 0;
    uint16_t half = 1;
    uint8_t byte = 0;
    float fallback = 0.5f;
};

class MotionGraphInstance
{
public:
    // The stream's provider name and stream name; false for a stream the instance does not have.
    virtual bool DescribeStream(int32_t stream, const char*& provider, const char*& name) = 0;
    virtual float StreamValue(int32_t stream, const MotionGraphStreamQuery& query) = 0;
    virtual void AddProvider(MotionGraphStreamProvider* provider) = 0;
    virtual void RemoveProvider(MotionGraphStreamProvider* provider) = 0;

protected:
    ~MotionGraphInstance() = default;
};

class MotionGraphInstanceSource
{
public:
    // Whether the entity carries the "motiongraph" component, and its instance (null for none).
    virtual bool HasMotionGraph(EntityID entity) = 0;
    virtual MotionGraphInstance* GetInstance(EntityID entity) = 0;

protected:
    ~MotionGraphInstanceSource() = default;
};
} // namespace Game::Guests

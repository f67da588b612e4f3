// Timed device effects: four maps from an object to its remaining seconds. Expiring entries of
// the first two maps call their object's first or second timed operation with 0 (an effect
// turned off); the last two expire silently. Frame thread.
#pragma once

#include <map>

class DeviceTimedEffect
{
public:
    virtual void SetFirst(float value) = 0;
    virtual void SetSecond(float value) = 0;

protected:
    ~DeviceTimedEffect() = default;
};

class DeviceEffectTimers
{
public:
    std::map<DeviceTimedEffect*, float> maps[4];

    // Subtracts dt; entries at or below 0 leave.
    void Update(float dt);
};

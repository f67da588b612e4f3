// Expiry of timed device effects.
#include "interface/input/DeviceEffectTimers.h"

// Counts each entry of the four maps down by dt and removes the expired ones, switching off an
// effect only for the first two maps.
void DeviceEffectTimers::Update(float dt)
{
    for (int m = 0; m < 4; ++m)
        for (auto it = maps[m].begin(); it != maps[m].end();)
        {
            it->second -= dt;
            if (it->second > 0.0f)
            {
                ++it;
                continue;
            }
            if (m == 0)
                it->first->SetFirst(0.0f);
            else if (m == 1)
                it->first->SetSecond(0.0f);
            // Continues from the entry after the erased one.
            it = maps[m].erase(it);
        }
}

// The settings that tune the excitement, intensity and nausea ratings of tracked rides. They live
// in the script module "TrackedRideScoring." + name, whose table's "tSettings" holds every setting
// under a key beginning "tEIN"; the scoring holder loads them once per world into a native record.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class LuaStateHolder;
class WorldScriptHost;
class WorldServiceTable;
class ResourceContext;

namespace TrackedRides
{
// {e, i, n, w}: the fourth lane is 0 unless said otherwise.
struct alignas(16) EINTriple
{
    float e = 0.0f, i = 0.0f, n = 0.0f, w = 0.0f;
};

struct EINGainPoint
{
    float e = 0.0f, i = 0.0f, n = 0.0f, value = 0.0f;
};

struct EINGainCurve
{
    uint8_t signedValue = 0;
    std::vector<EINGainPoint> points;
};

struct EINDecayStep
{
    float threshold = 0.0f;
    float decayFactor = 0.0f;
};

struct EINKeyedValue
{
    float e = 0.0f, i = 0.0f, n = 0.0f;
};
using EINKeyedMap = std::map<int32_t, EINKeyedValue>;

struct RideScoringSettings
{
    EINTriple initial;
    EINTriple maximum;
    EINTriple defaultDecayRates;   // w: the sine of its "nDegreesThresh"
    EINTriple invertedDecayRates;  // w: the sine of its "nDegreesThresh"
    std::vector<EINDecayStep> decayAdjustment[3];  // e, i, n
    EINGainCurve speedGains;
    EINGainCurve linearAccelerationGains;
    EINTriple positiveVerticalGForceGains;
    EINTriple negativeVerticalGForceGains;
    EINTriple lateralGForceGains;
    EINGainCurve lateralGForceMultipliers;
    EINGainCurve lateralJerkMultipliers;
    EINGainCurve verticalJerkMultipliers;
    EINGainCurve inversionGains;
    EINGainCurve dropGains;
    EINGainCurve dropAngleMultipliers;
    EINKeyedMap dropAfterLiftHillGainMultipliers;
    float postHillCumulativeDropLimit = 0.0f;
    float postHillTimeLimit = 0.0f;
    EINGainCurve heightGains;
    EINGainCurve ascendingLiftHillGains;
    float liftHillDecayTime = 0.0f;
    EINGainCurve duckGains;
    float duckGainDuration = 0.0f;
    EINGainCurve varietyGains;
    EINKeyedMap boosterGains;
    fStringA name;

    // Fills the record from the settings table at stack index `table` of the script state. A
    // number is a float, an integer or a string that converts whole; anything else (an absent
    // field or sub-table included) reads as 0 or as empty. Runs unprotected: the caller's
    // protected call takes a script error.
    void Read(void* luaState, int table, const fStringA& settingsName);
};

class RideScoring
{
public:
    static constexpr const char* kDefaultName = "DefaultScoring";
    static constexpr const char* kModulePrefix = "TrackedRideScoring.";

    // Loads the settings named kDefaultName with the world's scripts current for the load.
    void Construct(WorldScriptHost* host, const WorldServiceTable* world, ResourceContext* context);
    // The module "TrackedRideScoring." + name read in a protected call; null when the module does
    // not exist, returns nil or the load raised an error (logged).
    std::unique_ptr<RideScoringSettings> LoadSettings(const char* name);
    // Null when no settings were loaded.
    const RideScoringSettings* Settings() const { return m_settings.get(); }

    // Settings loaded elsewhere (tools, tests) take the place of the loaded ones.
    void SetSettings(std::unique_ptr<RideScoringSettings> settings) { m_settings = std::move(settings); }
    // Reading without a world: the state whose modules are searched.
    void SetScriptState(LuaStateHolder* state) { m_state = state; }

private:
    WorldScriptHost* m_host = nullptr;
    const WorldServiceTable* m_world = nullptr;
    ResourceContext* m_context = nullptr;
    LuaStateHolder* m_state = nullptr;
    std::unique_ptr<RideScoringSettings> m_settings;
};
} // namespace TrackedRides

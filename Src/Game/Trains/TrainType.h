// A train type as its "trackedridetrain" resource holds it: the car prefabs at the front, in the
// middle (repeated as often as the train needs) and at the rear, and the motion constants.
#pragma once

#include "Src/Game/Trains/TrackedRideTrain.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class ResourceDataCheck;

namespace TrackedRides
{
struct TrainTypeRecord
{
    const char* const* frontCars = nullptr;
    uint32_t frontCount = 0;
    const char* const* middleCars = nullptr;
    uint32_t middleCount = 0;
    const char* const* rearCars = nullptr;
    uint32_t rearCount = 0;
    float airDrag = 0.0f;
    float rollingFriction = 0.0f;
    float staticFriction = 0.0f;

    TrainTypeSettings Settings() const { return {staticFriction, rollingFriction, airDrag}; }
};
static_assert(offsetof(TrainTypeRecord, middleCars) == 16 && offsetof(TrainTypeRecord, rearCount) == 40 &&
                  offsetof(TrainTypeRecord, staticFriction) == 52,
              "the train type record is read in the resource's own layout");

// The layout check of a "trackedridetrain" datum read in place: each list's names are the
// archive's own texts, none null, and a list's count never goes without its array.
bool CheckTrainTypeData(const ResourceDataCheck& check, const void* data);

// The most cars a train may have; a saved or scripted count beyond it is refused.
constexpr uint32_t kMaxCarsPerTrain = 64;

// The car prefab of every car, front first: the front list's entries, then the rear list's
// entries ending the train, the middle list repeated between them (the front list wins where the
// two overlap). False, with error naming the type, for 0 or more than kMaxCarsPerTrain cars, a
// middle range the type has no middle cars for, or a list entry missing.
bool ChooseCarPrefabs(const TrainTypeRecord& type, const char* typeName, uint32_t cars, std::vector<const char*>& out,
                      fStringA& error);
} // namespace TrackedRides

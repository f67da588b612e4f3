// Car prefabs of a train type.
#include "Src/Game/Trains/TrainType.h"

#include "kestro/src/core/resource/ResourceDataCheck.h"

namespace TrackedRides
{
bool CheckTrainTypeData(const ResourceDataCheck& check, const void* data)
{
    // The record's size and alignment must be confirmed before the cast, since the list counts
    // used below are read from the record itself.
    if (!check.Holds(data, sizeof(TrainTypeRecord), alignof(TrainTypeRecord)))
        return false;
    const auto& type = *static_cast<const TrainTypeRecord*>(data);
    return check.TextList(&type.frontCars, type.frontCount, false) && check.TextList(&type.middleCars, type.middleCount, false) &&
           check.TextList(&type.rearCars, type.rearCount, false);
}

// Front cars are taken first, then rear cars counted from the train's end, and the middle cars
// repeat in between. With 1 front, 2 middle and 1 rear prefab, 6 cars get front 0, middle 0, 1, 0,
// 1 and rear 0. On failure out is empty and error is set; on success out points at the type's own
// texts, so the type must outlive it.
bool ChooseCarPrefabs(const TrainTypeRecord& type, const char* typeName, uint32_t cars, std::vector<const char*>& out,
                      fStringA& error)
{
    out.clear();
    const char* name = typeName ? typeName : "";
    if (cars == 0 || cars > kMaxCarsPerTrain)
    {
        error = String::Format("Train type '%s' needs 1 to %u cars, not %u", name, kMaxCarsPerTrain, cars);
        return false;
    }
    for (uint32_t i = 0; i < cars; ++i)
    {
        const char* const* list;
        // Unsigned wrap keeps the rear index right in short trains: with 2 cars, 1 front and 3
        // rear prefabs, car 1 gets 1 - (2 - 3) = 2, the last rear prefab.
        uint32_t index;
        if (i < type.frontCount)
            list = type.frontCars, index = i;
        else if (i + type.rearCount >= cars)
            list = type.rearCars, index = i - (cars - type.rearCount);
        else if (type.middleCount != 0)
            list = type.middleCars, index = (i - type.frontCount) % type.middleCount;
        else
        {
            error = String::Format("Train type '%s' has no middle cars for a train of %u cars", name, cars);
            out.clear();
            return false;
        }
        const char* prefab = list ? list[index] : nullptr;
        if (!prefab)
        {
            error = String::Format("Train type '%s' has no car prefab for car %u", name, i);
            out.clear();
            return false;
        }
        out.push_back(prefab);
    }
    return true;
}
} // namespace TrackedRides

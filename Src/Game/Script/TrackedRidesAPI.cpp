// The tracked rides script class. Entity arguments are required: 0, absent or not an integer
// raises "<method>: Null nEntityID (0) specified", a ride without the component "<method>:
// Entity is not a tracked ride", a train without one "<method>: no train component on entity";
// each before anything changes. Car queries of an entity that is no car give no value. The scripts
// run beside the world's tracked-rides step: every read of a train and every link of a script
// location into a rail's list holds the trains' state lock, and nothing that raises or allocates
// in the script state runs under it.
#include "Src/Game/Script/TrackedRidesAPI.h"

#include "Src/Game/Script/LuaTrackLocation.h"
#include "Src/Game/Script/RidesAPI.h"

#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "Src/Game/Trains/TrackedRideRecords.h"
#include "Src/Game/Trains/TrackedRideStateLock.h"
#include "Src/Game/Trains/TrackedRideTrain.h"
#include "Src/Game/Trains/TrainCarComponentManagers.h"
#include "Src/Game/Trains/TrainComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/binding/LuaBinding.h"
#include "script/host/binding/ScriptContext.h"
#include "script/vm/LuaAux.h"

#include <cmath>
#include <new>
#include <string>
#include <vector>

using namespace Kestro::Lua;
using TrackedRidesAPI = Game::LuaScript::API::TrackedRides;

#define TRACKED_RIDES_API_METHOD(method) \
    KESTRO_SCRIPT_METHOD(TrackedRidesAPI, "Game::LuaScript::API::TrackedRides", method)

namespace
{
[[noreturn]] void TrackedRidesRaise(const ::LuaScript::ArgumentContext& ctx, const char* what)
{
    const std::string text = std::string(ctx.methodName) + what;
    ::LuaScript::RaiseAt(ctx.state, text.c_str());
}

// The ride of argument 1 with its record; raises for anything else.
::TrackedRides::TrackedRideComponentManager* TrackedRidesRequireRide(TrackedRidesAPI* self, const ::LuaScript::ArgumentContext& ctx,
                                                                   EntityID& ride)
{
    ride = EntityID(::LuaScript::RequireEntityID(ctx, 1));
    ::TrackedRides::TrackedRideComponentManager* rides = self->Rides();
    if (!rides || !rides->IsTrackedRide(ride))
        TrackedRidesRaise(ctx, ": Entity is not a tracked ride");
    return rides;
}

::TrackedRides::TrackedRideStateLock* TrackedRidesStateLock(::TrackedRides::TrainComponentManager* trains)
{
    return trains ? &trains->StateLock() : nullptr;
}

// The placed train of the entity; the caller holds the state lock. Trains are placed and removed
// only between frames, so the pointer outlives the call.
::TrackedRides::TrackedRideTrain* TrackedRidesFindTrain(::TrackedRides::TrainComponentManager* trains, EntityID entity)
{
    return trains && entity != kNoEntity ? trains->FindTrain(entity) : nullptr;
}

::TrackedRides::TrackedRideTrain* TrackedRidesRequireTrain(TrackedRidesAPI* self, const ::LuaScript::ArgumentContext& ctx)
{
    const EntityID entity = EntityID(::LuaScript::RequireEntityID(ctx, 1));
    ::TrackedRides::TrainComponentManager* trains = self->Trains();
    ::TrackedRides::TrackedRideTrain* train = nullptr;
    {
        ::TrackedRides::TrackedRideStateScope hold(TrackedRidesStateLock(trains));
        train = TrackedRidesFindTrain(trains, entity);
    }
    if (!train)
        TrackedRidesRaise(ctx, ": no train component on entity");
    return train;
}

// A parent given as a non-integer is 0; an absent one (or nil) is none.
int64_t TrackedRidesParentArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const int index = ::LuaScript::ArgumentIndex(ctx, i);
    return index && lua_type(ctx.state, index) != LUA_TNIL ? ::LuaScript::OptInt64(ctx, i, 0)
                                                           : ::TrackedRides::TrainRequest::kNoParent;
}

// A start distance that is not a finite number is 0: a NaN would never run out along the track.
float TrackedRidesDistanceArgument(const ::LuaScript::ArgumentContext& ctx, int i)
{
    const float d = ::LuaScript::OptNumber(ctx, i, 0.0f);
    return std::isfinite(d) ? d : 0.0f;
}

::TrackedRides::TrackedRideRecord TrackedRidesRecord(::TrackedRides::TrackedRideComponentManager* rides, EntityID ride)
{
    ::TrackedRides::TrackedRideRecord record;
    rides->Record(ride, record);
    return record;
}

int TrackedRidesGetTrainType(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("GetTrainTypeForTrackedRide");
    EntityID ride;
    auto* rides = TrackedRidesRequireRide(self, ctx, ride);
    const ::TrackedRides::TrackedRideRecord record = TrackedRidesRecord(rides, ride);
    lua_pushstring(L, record.trainType.CStr() ? record.trainType.CStr() : "");
    return 1;
}

int TrackedRidesSetTrainType(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("SetTrainTypeForTrackedRide");
    EntityID ride;
    auto* rides = TrackedRidesRequireRide(self, ctx, ride);
    rides->SetTrainType(ride, fStringA(::LuaScript::OptString(ctx, 2, "")));
    return 0;
}

int TrackedRidesGetCarsPerTrain(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("GetNumCarsPerTrainForTrackedRide");
    EntityID ride;
    auto* rides = TrackedRidesRequireRide(self, ctx, ride);
    lua_pushinteger(L, lua_Integer(TrackedRidesRecord(rides, ride).carsPerTrain));
    return 1;
}

int TrackedRidesSetCarsPerTrain(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("SetNumCarsPerTrainForTrackedRide");
    EntityID ride;
    auto* rides = TrackedRidesRequireRide(self, ctx, ride);
    rides->SetCarsPerTrain(ride, ::LuaScript::OptUInt32(ctx, 2, 0));
    return 0;
}

int TrackedRidesCreateTrain(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("CreateTrainOnTrackedRide");
    EntityID ride;
    auto* rides = TrackedRidesRequireRide(self, ctx, ride);
    const int64_t parent = TrackedRidesParentArgument(ctx, 2);
    lua_pushinteger(L, lua_Integer(rides->CreateTrain(ride, parent, TrackedRidesDistanceArgument(ctx, 3), false)));
    return 1;
}

int TrackedRidesCreateTestTrain(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("CreateTestTrainOnTrackedRide");
    EntityID ride;
    auto* rides = TrackedRidesRequireRide(self, ctx, ride);
    lua_pushinteger(L, lua_Integer(rides->CreateTrain(ride, TrackedRidesParentArgument(ctx, 2), 0.0f, true)));
    return 1;
}

int TrackedRidesCreateTrainOnTrack(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("CreateTrainOnTrack");
    ::TrackedRides::TrainRequest request;
    request.trackEntity = EntityID(::LuaScript::RequireEntityID(ctx, 1));
    request.onTrack = true;
    request.prefabName = fStringA(::LuaScript::OptString(ctx, 2, ""));
    request.trainType = fStringA(::LuaScript::OptString(ctx, 3, ""));
    request.cars = ::LuaScript::OptUInt32(ctx, 4, 0);
    request.parent = TrackedRidesParentArgument(ctx, 5);
    request.startDistance = TrackedRidesDistanceArgument(ctx, 6);
    const int stationary = ::LuaScript::ArgumentIndex(ctx, 7);
    request.stationary = stationary && lua_type(L, stationary) == LUA_TBOOLEAN && lua_toboolean(L, stationary);
    ::TrackedRides::TrackedRideComponentManager* rides = self->Rides();
    lua_pushinteger(L, lua_Integer(rides ? rides->CreateTrainOnTrack(request) : kNoEntity));
    return 1;
}

int TrackedRidesGetAllTrains(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("GetAllTrainsOnTrackedRide");
    EntityID ride;
    auto* rides = TrackedRidesRequireRide(self, ctx, ride);
    Game::LuaScript::API::RidesScript::PushEntityIds(L, TrackedRidesRecord(rides, ride).trains);
    return 1;
}

int TrackedRidesDestroyAllTrains(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("DestroyAllTrainsOnTrackedRide");
    EntityID ride;
    TrackedRidesRequireRide(self, ctx, ride)->DestroyAllTrains(ride);
    return 0;
}

// The marker the train loader left, once: answering resets it, and nothing comes back without one.
int TrackedRidesCompleteTrainWorldSerialisationLoad(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("CompleteTrainWorldSerialisationLoad");
    ::TrackedRides::TrainComponentManager* trains = self->Trains();
    const int64_t marker = trains ? trains->TakeLoadToken() : -1;
    if (marker == -1)
        return 0;
    lua_pushinteger(L, lua_Integer(marker));
    return 1;
}

int TrackedRidesGetCarsInTrain(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("GetCarsInTrain");
    const ::TrackedRides::TrackedRideTrain* train = TrackedRidesRequireTrain(self, ctx);
    std::vector<EntityID> cars;
    {
        ::TrackedRides::TrackedRideStateScope hold(TrackedRidesStateLock(self->Trains()));
        for (uint32_t i = 0; i < train->CarCount(); ++i)
            cars.push_back(train->Car(i).entity);
    }
    Game::LuaScript::API::RidesScript::PushEntityIds(L, cars);
    return 1;
}

// The car's record, or false for an entity that is no car.
bool TrackedRidesFindCar(TrackedRidesAPI* self, const ::LuaScript::ArgumentContext& ctx, ::TrackedRides::TrackedRideCarSpec& car)
{
    const EntityID entity = EntityID(::LuaScript::RequireEntityID(ctx, 1));
    ::TrackedRides::TrackedRideCarComponentManager* cars = self->Cars();
    return cars && cars->FindCar(entity, car);
}

int TrackedRidesGetTrainContainingCar(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("GetTrainContainingCar");
    ::TrackedRides::TrackedRideCarSpec car;
    if (!TrackedRidesFindCar(self, ctx, car))
        return 0;
    lua_pushinteger(L, lua_Integer(car.trainEntity));
    lua_pushinteger(L, lua_Integer(car.carIndexInTrain) + 1);
    return 2;
}

// A copy of where the car's front is drawn, the script's own: moving it never moves the car. A car
// outside its train's records gives no value. The copy is made before the lock is taken and linked
// beside the car's display location under it, as the display poses of one frame left it.
int TrackedRidesGetCarFrontTrackLocation(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("GetCarFrontTrackLocation_Display");
    ::TrackedRides::TrackedRideCarSpec car;
    ::TrackedRides::TrainComponentManager* trains = self->Trains();
    if (!TrackedRidesFindCar(self, ctx, car) || !trains)
        return 0;
    ::TrackedRides::TrackedRideStateLock* lock = TrackedRidesStateLock(trains);
    auto* location = new (std::nothrow)
        Game::LuaScript::API::LuaTrackLocation(fStringA("CarFrontTrackLocation"), LuaRef(), LuaRef(), lock);
    if (!location)
        return 0;
    bool placed = false;
    {
        ::TrackedRides::TrackedRideStateScope hold(lock);
        const ::TrackedRides::TrackedRideTrain* train = TrackedRidesFindTrain(trains, car.trainEntity);
        if (train && car.carIndexInTrain < train->CarCount())
        {
            location->PlaceAt(train->Car(car.carIndexInTrain).front.display.Location());
            placed = true;
        }
    }
    if (!placed)
    {
        delete location;
        return 0;
    }
    Game::LuaScript::API::TrackScript::PushLocation(L, location);
    return 1;
}

// The speed of the subtrain holding the car, as the last fixed step left it.
int TrackedRidesGetCarTrackSpeed(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("GetCarTrackSpeed");
    ::TrackedRides::TrackedRideCarSpec car;
    ::TrackedRides::TrainComponentManager* trains = self->Trains();
    if (!TrackedRidesFindCar(self, ctx, car))
        return 0;
    bool found = false;
    float speed = 0.0f;
    {
        ::TrackedRides::TrackedRideStateScope hold(TrackedRidesStateLock(trains));
        if (const ::TrackedRides::TrackedRideTrain* train = TrackedRidesFindTrain(trains, car.trainEntity))
            for (uint32_t s = 0; s < train->SubTrainCount() && !found; ++s)
            {
                const ::TrackedRides::SubTrain& sub = train->Sub(s);
                if (car.carIndexInTrain >= sub.First() && car.carIndexInTrain <= sub.Last())
                {
                    speed = sub.Speed();
                    found = true;
                }
            }
    }
    if (!found)
        return 0;
    lua_pushnumber(L, lua_Number(speed));
    return 1;
}

int TrackedRidesDebugStartTrain(lua_State* L)
{
    TRACKED_RIDES_API_METHOD("DebugStartTrain");
    // Scripts run beside the world's tracked-rides step: the train takes the request at its next
    // station update.
    TrackedRidesRequireTrain(self, ctx)->AskToLeave();
    return 0;
}

const ::LuaScript::MethodEntry kTrackedRidesMethods[] = {
    {"GetTrainTypeForTrackedRide", &TrackedRidesGetTrainType},
    {"SetTrainTypeForTrackedRide", &TrackedRidesSetTrainType},
    {"GetNumCarsPerTrainForTrackedRide", &TrackedRidesGetCarsPerTrain},
    {"SetNumCarsPerTrainForTrackedRide", &TrackedRidesSetCarsPerTrain},
    {"CreateTrainOnTrackedRide", &TrackedRidesCreateTrain},
    {"CreateTestTrainOnTrackedRide", &TrackedRidesCreateTestTrain},
    {"CreateTrainOnTrack", &TrackedRidesCreateTrainOnTrack},
    {"GetAllTrainsOnTrackedRide", &TrackedRidesGetAllTrains},
    {"DestroyAllTrainsOnTrackedRide", &TrackedRidesDestroyAllTrains},
    {"CompleteTrainWorldSerialisationLoad", &TrackedRidesCompleteTrainWorldSerialisationLoad},
    {"GetCarsInTrain", &TrackedRidesGetCarsInTrain},
    {"GetTrainContainingCar", &TrackedRidesGetTrainContainingCar},
    {"GetCarFrontTrackLocation_Display", &TrackedRidesGetCarFrontTrackLocation},
    {"GetCarTrackSpeed", &TrackedRidesGetCarTrackSpeed},
    {"DebugStartTrain", &TrackedRidesDebugStartTrain},
};
} // namespace

namespace Game::LuaScript::API
{
void TrackedRides::RegisterModule(LuaStateHandle stateHandle) { ::LuaScript::PreloadModule<TrackedRides>(stateHandle->State()); }

void TrackedRides::BindModule(lua_State* L, LuaRef table, const char* name) { BindAs<TrackedRides>(L, table, name); }

void TrackedRides::Initialise(ScriptContext* context)
{
    LuaAPI::Initialise(context);
    m_resolved = false;
    m_rides = nullptr;
    m_cars = nullptr;
    m_trains = nullptr;
}

void TrackedRides::Resolve()
{
    if (m_resolved || !m_context)
        return;
    auto* managers = static_cast<ComponentManagerSet*>(m_context->FindService(ComponentManagerSet::kServiceTypeId));
    if (!managers)
        return;
    m_rides = dynamic_cast<::TrackedRides::TrackedRideComponentManager*>(FindComponentManagerByName(*managers, "TrackedRide"));
    m_cars = dynamic_cast<::TrackedRides::TrackedRideCarComponentManager*>(FindComponentManagerByName(*managers, "TrackedRideCar"));
    m_trains = dynamic_cast<::TrackedRides::TrainComponentManager*>(FindComponentManagerByName(*managers, "TrackedRideTrain"));
    m_resolved = true;
}

::TrackedRides::TrackedRideComponentManager* TrackedRides::Rides()
{
    Resolve();
    return m_rides;
}

::TrackedRides::TrackedRideCarComponentManager* TrackedRides::Cars()
{
    Resolve();
    return m_cars;
}

::TrackedRides::TrainComponentManager* TrackedRides::Trains()
{
    Resolve();
    return m_trains;
}
} // namespace Game::LuaScript::API

void LuaScript::ClassInfo<TrackedRidesAPI>::Register(lua_State* L)
{
    CreateClassTable<TrackedRidesAPI>(L);
    SetMethods(L, kTrackedRidesMethods);
}

// Game worlds outside the application: the application's shared services, a call log for the
// stand-ins, a recording telemetry client, and one world frame driven as the application does.
#pragma once

#include "Src/Game/World/GameCallLog.h"
#include "Src/Game/World/GameWorld.h"
#include "application/TelemetryMessage.h"
#include "core/worlds/TestGameWorld.h"
#include "core/worlds/WorldFrameDriver.h"
#include "platform_client/include/ovp/ovp.h"

#include <memory>
#include <string>
#include <vector>

// Records the telemetry the game sends; installed for a test's lifetime.
struct GameTelemetryRecorder
{
    static std::vector<std::string>& Keys()
    {
        static std::vector<std::string> keys;
        return keys;
    }
    static std::vector<double>& Numbers()
    {
        static std::vector<double> numbers;
        return numbers;
    }
    static int& Sent()
    {
        static int sent = 0;
        return sent;
    }
    static bool& Refuse()
    {
        static bool refuse = false;
        return refuse;
    }
    static ovp_telemetry_msg* Alloc() { return Refuse() ? nullptr : reinterpret_cast<ovp_telemetry_msg*>(&Sent()); }
    static int32_t AddKey(ovp_telemetry_msg*, ovp_span key)
    {
        Keys().emplace_back(key.data, key.length);
        return 0;
    }
    static int32_t AddString(ovp_telemetry_msg*, ovp_span) { return 0; }
    static int32_t AddNumber(ovp_telemetry_msg*, double value)
    {
        Numbers().push_back(value);
        return 0;
    }
    static int32_t Map(ovp_telemetry_msg*) { return 0; }
    static void Free(ovp_telemetry_msg*) {}
    static int32_t Send(ovp_telemetry_msg*)
    {
        ++Sent();
        return 0;
    }
    static int32_t Exit(uint32_t) { return 0; }
    static constexpr TelemetryClientApi kApi = {&Alloc, &AddKey, &AddString, &AddNumber, &Map, &Map, &Free, &Send, &Exit};

    GameTelemetryRecorder()
    {
        Keys().clear();
        Numbers().clear();
        Sent() = 0;
        Refuse() = false;
        m_previous = fSetTelemetryClient(&kApi);
    }
    ~GameTelemetryRecorder() { fSetTelemetryClient(m_previous); }

private:
    const TelemetryClientApi* m_previous = nullptr;
};

struct GameWorldApp
{
    WorldAppServices app;
    GameCallLog calls;
    GameTelemetryRecorder telemetry;
    // The content the worlds resolve names in (none by default); not owned.
    ResourceContext* parentContext = nullptr;

    GameWorldOptions Options()
    {
        GameWorldOptions o;
        o.calls = &calls;
        return o;
    }

    // Made, set up and loaded; `failing` makes those services' allocations fail.
    std::unique_ptr<GameWorld> Make(const char* name, uint32_t failing = 0)
    {
        WorldCreateParams params = app.Params(name);
        params.parentResourceContext = parentContext;
        auto world = std::make_unique<GameWorld>(params, Options());
        world->SetFailingServices(failing);
        world->CreateServices();
        world->CreateOverlayStack(0);
        world->SetUp(nullptr);
        world->SetUpRender(nullptr);
        world->FinishLoad();
        return world;
    }
    // Made, loaded and active: its frames run the active task graph.
    std::unique_ptr<GameWorld> MakeActive(const char* name)
    {
        auto world = Make(name);
        world->Activate();
        world->CompleteActivation();
        return world;
    }
};

// One frame of a world outside the world manager; false when a frame gate was left raised.
// `scripts` runs where the application runs its scripts, beside the world's frame tasks.
inline bool RunGameWorldFrame(World& world, float step = 1.0f / 30.0f, const std::function<void()>& scripts = {})
{
    world.SetFrameTime(step, int64_t(double(step) * 1e9));
    FrameGates gates;
    world.AddFrameGateUsers(gates);
    DriveFrameGates(gates, [&] { world.RunFrame(step); }, [] {}, scripts);
    for (const TaskCounter& c : gates.gate)
        if (c.Get() != 0)
            return false;
    return true;
}

// The operations of one object in the log, in order.
inline std::vector<std::string> CallsOf(const std::vector<GameCallLog::Entry>& entries, const char* object)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (std::string(e.object) == object)
            out.push_back(e.operation);
    return out;
}

// "object::operation" of every entry whose operation is one of `operations`.
inline std::vector<std::string> CallsNamed(const std::vector<GameCallLog::Entry>& entries,
                                           std::initializer_list<const char*> operations)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        for (const char* op : operations)
            if (std::string(e.operation) == op)
                out.push_back(std::string(e.object) + "::" + e.operation);
    return out;
}

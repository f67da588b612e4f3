// Engine worlds driven as the world manager and the application frame drive them.
#pragma once

#include "application/world/WorldManager.h"
#include "core/tasks/TaskTestSupport.h"
#include "core/worlds/FakeLoadServices.h"
#include "core/worlds/TestGameWorld.h"
#include "core/worlds/WorldFrameDriver.h"
#include "kestro/src/core/world/GameEventMessage.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <mutex>
#include <string>
#include <vector>

// Worlds of an empty description, loaded by their loader through fake owners of its services.
struct WorldApp : WorldAppServices, WorldFactory
{
    World* CreateWorld(const fStringA& name) override
    {
        WorldCreateParams params = Params(name.CStr());
        params.loadDescription = &description;
        return new TestGameWorld(params, lod);
    }
    void DestroyWorld(World* world) override { delete world; }
    // A manager that loads its worlds through this application's loader services.
    void Serve(WorldManager& manager) { manager.SetLoadServices(&loadServices, nullptr); }

    WorldLoadDescription description;
    FakeLoadServices loadServices;
};

// One application frame: the manager's update (phase 0 and frame times), the worlds' counters, and
// the frame with the loads' render steps and phase 1 in the render set-up.
inline void RunAppFrame(WorldManager& manager, float step = 1.0f / 30.0f, FrameGates* keep = nullptr)
{
    manager.Maintain();
    manager.Update(step, int64_t(double(step) * 1e9));
    FrameGates local;
    FrameGates& gates = keep ? *keep : local;
    manager.ForEachFrameWorld([&](World* w) { w->AddFrameGateUsers(gates); });
    DriveFrameGates(
        gates, [&] { manager.RunFrameTasks(step); },
        [&] {
            manager.ForEachFrameWorld([](World* w) { w->RenderLoadStep(); });
            manager.RunRenderPhase();
        });
}

// Records the codes and events of 'gmev' and 'paus' messages as a Main receiver sees them.
class EventRecorder
{
public:
    void Attach(Messaging::Manager& messages)
    {
        m_receiver = Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) { Record(batch); });
        for (uint32_t code : {GameEventMessage::kCode, fMessageCode("paus")})
            messages.GetQueue(messages.FindType(code)->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Main);
        m_messages = &messages;
    }
    void Detach()
    {
        if (!m_messages)
            return;
        for (uint32_t code : {GameEventMessage::kCode, fMessageCode("paus")})
            m_messages->GetQueue(m_messages->FindType(code)->typeIndex).RemoveReceiver(&m_receiver);
        m_receiver->Release();
        m_messages = nullptr;
    }
    ~EventRecorder() { Detach(); }

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::move(m_seen);
    }

    // Event 0 takes one hold that the test gives back.
    bool holdOnRequest = false;
    DeactivationHold* held = nullptr;

private:
    void Record(const Messaging::MessageBatch& batch)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (Messaging::Message* m : batch)
        {
            if (m->code == GameEventMessage::kCode)
            {
                auto* e = static_cast<GameEventMessage*>(m);
                m_seen.push_back("gmev" + std::to_string(e->typeField));
                if (e->typeField == GameEventMessage::kDeactivationRequested && holdOnRequest && e->hold)
                {
                    e->hold->Hold();
                    held = e->hold;
                }
            }
            else
            {
                m_seen.push_back("paus");
            }
        }
    }

    Messaging::MessageReceiver* m_receiver = nullptr;
    Messaging::Manager* m_messages = nullptr;
    std::mutex m_lock;
    std::vector<std::string> m_seen;
};

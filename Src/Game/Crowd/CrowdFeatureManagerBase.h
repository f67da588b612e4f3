// What the crowd's feature managers (CrowdGoal, CrowdDiscomfort, CrowdObstacle) share: the world's
// message manager, transforms and crowd, and their three receivers of the feature messages,
// connected from Start to Stop ('cdfr', 'cdfm', 'cdfa'; disconnected in the reverse order).
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

class TransformManager;

namespace Game::Crowd
{
class CrowdSimulation;

class CrowdFeatureManagerBase : public ComponentManagerBase
{
public:
    explicit CrowdFeatureManagerBase(const char* name);
    ~CrowdFeatureManagerBase() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Start() override;
    void Stop() override;

    // Tests and worlds that set the links themselves; a world lets go of its crowd this way.
    void SetServices(Messaging::Manager* messaging, TransformManager* transforms, CrowdSimulation* crowd);
    // A batch of 'cdfa', 'cdfm' or 'cdfr' messages.
    virtual void OnFeatureMessages(const Messaging::MessageBatch& batch) = 0;

protected:
    Messaging::Manager* m_messaging = nullptr;
    TransformManager* m_transforms = nullptr;
    CrowdSimulation* m_crowd = nullptr;

private:
    Messaging::MessageReceiver* m_receivers[3] = {nullptr, nullptr, nullptr};
    bool m_connected = false;
};
} // namespace Game::Crowd

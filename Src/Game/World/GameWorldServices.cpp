// The game's world services and their type ids.
#include "Src/Game/World/GameWorldServices.h"

#include "Src/Game/World/GameCallLog.h"
#include "kestro/src/core/resource/ResourceReference.h"

const uint32_t Game::Crowd::CrowdSimulation::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t CrowdLocomotionManagerSettings::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t CrowdAmbienceAudio::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t PlacementAudioService::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t GameSpeedAudioNotifier::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t PlacementPartManager::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t BuildingGroupService::kServiceTypeId = fTakeWorldServiceTypeId();

GameServiceStub::GameServiceStub(const char* name, GameCallLog* log) : m_name(name), m_log(log)
{
    Call("Create");
}

GameServiceStub::~GameServiceStub()
{
    Call("Destroy");
}

void GameServiceStub::Call(const char* operation) const
{
    if (m_log)
        m_log->Record(m_name, operation);
}

bool CrowdLocomotionManagerSettings::Load(ResourceProvider* resources)
{
    Call("Load");
    if (!resources)
        return false;
    ResourceReference reference{fStringA(kResourceKey), resources};
    if (reference.Data())
        loaded = true;
    return loaded;
}

// The game's world services and their type ids.
#include "Src/Game/World/GameWorldServices.h"
#include "Src/Game/World/EditAudioService.h"

#include "Src/Game/Guests/GuestCrowdParticles.h"

#include "Src/Game/World/GameAudioMessages.h"
#include "Src/Game/World/GameCallLog.h"
#include "Src/Game/World/SpeedChangedAudioMessage.h"
#include "kestro/src/core/entity/PauseMessage.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/resource/ResourceReference.h"

const uint32_t CrowdAmbienceAudio::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t PlacementAudioService::kServiceTypeId = fTakeWorldServiceTypeId();
const uint32_t GameSpeedAudioNotifier::kServiceTypeId = fTakeWorldServiceTypeId();

// Keeps the name by pointer, so the text must outlive the service; a null log turns recording off.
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

GameSpeedAudioNotifier::GameSpeedAudioNotifier(GameCallLog* log)
    : GameServiceStub(kName, log),
      m_receiver(Messaging::MakeReceiver([this](const Messaging::MessageBatch& batch) { OnPauseMessages(batch); }))
{
}

// When connected, the manager must still be alive here. The receiver leaves the queue before its
// release, and both happen before the base class records "Destroy".
GameSpeedAudioNotifier::~GameSpeedAudioNotifier()
{
    if (m_connected)
        if (const MessageTypeInfo* type = messaging->FindType(PauseMessage::kCode))
            messaging->GetQueue(type->typeIndex).RemoveReceiver(&m_receiver);
    m_receiver->Release();
}

void GameSpeedAudioNotifier::Connect(Messaging::Manager* manager)
{
    Call("RegisterPauseReceiver");
    if (m_connected || !manager)
        return;
    messaging = manager;
    // If the type isn't found, m_connected stays false and a later call can try again.
    if (const MessageTypeInfo* type = messaging->FindType(PauseMessage::kCode))
    {
        messaging->GetQueue(type->typeIndex).AddReceiver(&m_receiver, Messaging::ReceiverKind::Any);
        m_connected = true;
    }
}

void GameSpeedAudioNotifier::SetVolume(float volume)
{
    if (messaging)
        Game::SetVolumeMessage::Post(*messaging, volume);
}

void GameSpeedAudioNotifier::SetMutes(const Game::MuteChange& change)
{
    if (messaging)
        Game::MuteMessage::Post(*messaging, change);
}

void GameSpeedAudioNotifier::OnPauseMessages(const Messaging::MessageBatch& batch)
{
    for (Messaging::Message* message : batch)
    {
        if (!message || message->code != PauseMessage::kCode)
            continue;
        const float speed = static_cast<const PauseMessage*>(message)->scale;
        // Starting from FLT_MAX, speeds 1, 1, 0 post {1, FLT_MAX} and {0, 1}. lastSpeed changes
        // only after the post, which still needs the old value.
        if (speed == lastSpeed)
            continue;
        if (messaging)
            SpeedChangedAudioMessage::Post(*messaging, speed, lastSpeed);
        lastSpeed = speed;
    }
}

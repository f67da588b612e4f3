// Creation and registered sizes of the crowd's messages.
#include "Src/Game/Crowd/Messages/CrowdMessages.h"

#include "kestro/src/core/startup/MessageTypeTable.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <new>

namespace Game::Crowd
{
namespace
{
using Messaging::MessageSizeDeclaration;
// Each message code is paired here with the size of the struct that the creators below build for
// it. The three feature codes share CrowdFeatureMessage, so a field added to that struct changes
// all three sizes together.
const MessageSizeDeclaration g_cdfaSize(kMsg_CrowdFeatureAddedMessage, sizeof(CrowdFeatureMessage));
const MessageSizeDeclaration g_cdfmSize(kMsg_CrowdFeatureMovedMessage, sizeof(CrowdFeatureMessage));
const MessageSizeDeclaration g_cdfrSize(kMsg_CrowdFeatureRemovedMessage, sizeof(CrowdFeatureMessage));
const MessageSizeDeclaration g_cpaoSize(kMsg_CrowdParticleOrphanedMessage, sizeof(CrowdParticleOrphanedMessage));
const MessageSizeDeclaration g_gicmSize(kMsg_GuestInventoryChangedMessage, sizeof(GuestInventoryChangedMessage));
const MessageSizeDeclaration g_caadSize(kMsg_CrowdParticleArrivedAtDestinationMessage,
                                        sizeof(CrowdParticleArrivedAtDestinationMessage));

// Looks up the type by code, takes a block from the manager and constructs T in it. Null comes
// back for an unknown code, a registered size below sizeof(T) or a failed allocation, so callers
// test the result before filling fields. Nothing is posted here.
template <typename T>
T* CreateCrowdMessage(Messaging::Manager& m, uint32_t code)
{
    const MessageTypeInfo* type = m.FindType(code);
    // AllocateMessage is given only the type index and never learns sizeof(T), so this test is
    // what keeps the constructor from writing past a block meant for a smaller message. A larger
    // registered size passes.
    if (!type || type->byteSize < sizeof(T))
        return nullptr;
    void* block = m.AllocateMessage(type->typeIndex);
    // The object is built in place in the manager's block, so it must not be released with delete.
    // The leading :: selects the global placement form even if T declares its own operator new.
    return block ? ::new (block) T(*type) : nullptr;
}

CrowdFeatureMessage* CreateFeature(Messaging::Manager& m, uint32_t code, EntityID feature, const fTransformQ& previous,
                                   const fTransformQ& current)
{
    auto* msg = CreateCrowdMessage<CrowdFeatureMessage>(m, code);
    if (!msg)
        return nullptr;
    msg->currentOrientation = current.orientation;
    msg->currentPosition = current.position;
    msg->previousOrientation = previous.orientation;
    msg->previousPosition = previous.position;
    msg->feature = feature;
    return msg;
}
} // namespace

CrowdFeatureMessage* CrowdFeatureMessage::CreateAdded(Messaging::Manager& m, EntityID feature,
                                                      const fTransformQ& previous, const fTransformQ& current)
{
    return CreateFeature(m, kAddedCode, feature, previous, current);
}

CrowdFeatureMessage* CrowdFeatureMessage::CreateMoved(Messaging::Manager& m, EntityID feature,
                                                      const fTransformQ& previous, const fTransformQ& current)
{
    return CreateFeature(m, kMovedCode, feature, previous, current);
}

CrowdFeatureMessage* CrowdFeatureMessage::CreateRemoved(Messaging::Manager& m, EntityID feature,
                                                        const fTransformQ& previous, const fTransformQ& current)
{
    return CreateFeature(m, kRemovedCode, feature, previous, current);
}

// The code is passed through unchecked against the struct: any type registered with at least
// sizeof(CrowdFeatureMessage) bytes would be accepted, so pass one of the three feature codes.
// False means that no message was created and nothing was posted.
bool CrowdFeatureMessage::Post(Messaging::Manager& m, uint32_t code, EntityID feature, const fTransformQ& previous,
                               const fTransformQ& current)
{
    CrowdFeatureMessage* msg = CreateFeature(m, code, feature, previous, current);
    if (!msg)
        return false;
    m.Post(msg);
    return true;
}

CrowdParticleOrphanedMessage* CrowdParticleOrphanedMessage::Create(Messaging::Manager& m, EntityID particle)
{
    auto* msg = CreateCrowdMessage<CrowdParticleOrphanedMessage>(m, kCode);
    if (msg)
        msg->particle = particle;
    return msg;
}

CrowdParticleArrivedAtDestinationMessage* CrowdParticleArrivedAtDestinationMessage::Create(Messaging::Manager& m,
                                                                                           EntityID particle,
                                                                                           EntityID goal)
{
    auto* msg = CreateCrowdMessage<CrowdParticleArrivedAtDestinationMessage>(m, kCode);
    if (msg)
    {
        msg->particle = particle;
        msg->goal = goal;
    }
    return msg;
}

bool GuestInventoryChangedMessage::Post(Messaging::Manager& m, EntityID guest, EntityID visuals, uint8_t slot,
                                        uint8_t carryKind, bool equipped, const char* propName)
{
    auto* msg = CreateCrowdMessage<GuestInventoryChangedMessage>(m, kCode);
    if (!msg)
        return false;
    // With a null name the field keeps what the constructor gave it.
    if (propName)
        msg->propName = fStringA(propName);
    msg->guest = guest;
    msg->visuals = visuals;
    msg->slot = slot;
    msg->carryKind = carryKind;
    msg->equipped = equipped ? 1 : 0;
    // Posting comes last, once every field is set, and the message is not touched afterwards.
    m.Post(msg);
    return true;
}
} // namespace Game::Crowd

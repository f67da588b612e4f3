// The five entity messages of the entity manager's frame processing. Their payloads point into the
// entity manager's frame lists and are valid only while the message is being delivered.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/ComponentEntityList.h"
#include "kestro/src/core/world/Message.h"

namespace Messaging
{
// Defines message types that tell receivers which entities and components a frame's processing
// affects. Each type has its code in kCode and a static Create that takes the messaging manager
// and the lists to point at. The constructors store those pointers without copying or owning
// anything, so sending a message costs the same however many entities it covers. The two removal
// messages share one template, and the others derive from the message base directly.
class Manager;
}

// 'crem' and 'chbr': per-component removal lists and per-entity removal records.
template <uint32_t Code>
class ComponentRemovalMessage : public Messaging::Message
{
public:
    // The code is a template parameter, so "crem" and "chbr" give two unrelated base classes, and
    // a pointer to one removal message does not convert to the other.
    static constexpr uint32_t kCode = Code;
    ComponentRemovalMessage(const MessageTypeInfo& type, const fArray<ComponentEntityList>* lists,
                            const fLiteArray<EntityComponentMask>* records)
        : Message(type), removalLists(lists), removalRecords(records)
    {
    }
    // Both members describe the same removals from two sides. If entity 7 loses components 2 and
    // 5, it appears in the lists of 2 and 5, and its record pairs it with a mask of both.
    const fArray<ComponentEntityList>* removalLists;
    const fLiteArray<EntityComponentMask>* removalRecords;
};

class ComponentsAboutToBeRemovedFromEntitiesMessage : public ComponentRemovalMessage<fMessageCode("crem")>
{
public:
    using ComponentRemovalMessage::ComponentRemovalMessage;
    static ComponentsAboutToBeRemovedFromEntitiesMessage* Create(Messaging::Manager* manager,
                                                                 const fArray<ComponentEntityList>* lists,
                                                                 const fLiteArray<EntityComponentMask>* records);
};

class ComponentsHaveBeenRemovedFromEntitiesMessage : public ComponentRemovalMessage<fMessageCode("chbr")>
{
public:
    using ComponentRemovalMessage::ComponentRemovalMessage;
    static ComponentsHaveBeenRemovedFromEntitiesMessage* Create(Messaging::Manager* manager,
                                                                const fArray<ComponentEntityList>* lists,
                                                                const fLiteArray<EntityComponentMask>* records);
};

class EntitiesAboutToBeDestroyedMessage : public Messaging::Message
{
public:
    // The code is computed at compile time, so it can also serve as a template argument or case
    // label.
    static constexpr uint32_t kCode = fMessageCode("edes");
    EntitiesAboutToBeDestroyedMessage(const MessageTypeInfo& type, const fLiteArray<EntityID>* destroyed)
        : Message(type), destroyedEntities(destroyed)
    {
    }
    static EntitiesAboutToBeDestroyedMessage* Create(Messaging::Manager* manager, const fLiteArray<EntityID>* destroyed);
    // The pointer is to const: receivers may read the list but cannot change it through the
    // message.
    const fLiteArray<EntityID>* destroyedEntities;
};

class ComponentsAddedToEntitiesMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("cadd");
    ComponentsAddedToEntitiesMessage(const MessageTypeInfo& type, const fArray<ComponentEntityList>* lists)
        : Message(type), addedLists(lists)
    {
    }
    static ComponentsAddedToEntitiesMessage* Create(Messaging::Manager* manager,
                                                    const fArray<ComponentEntityList>* lists);
    // There are no per-entity records here, so a receiver that needs all added components of one
    // entity has to gather them across the lists.
    const fArray<ComponentEntityList>* addedLists;
};

class ComponentsActivatedForEntitiesMessage : public Messaging::Message
{
public:
    static constexpr uint32_t kCode = fMessageCode("cact");
    ComponentsActivatedForEntitiesMessage(const MessageTypeInfo& type, const fArray<ComponentEntityList>* lists,
                                          const fLiteArray<EntityComponentMask>* records)
        : Message(type), activatedLists(lists), activationRecords(records)
    {
    }
    static ComponentsActivatedForEntitiesMessage* Create(Messaging::Manager* manager,
                                                         const fArray<ComponentEntityList>* lists,
                                                         const fLiteArray<EntityComponentMask>* records);
    // Activation is announced apart from addition because a component can be in an entity's record
    // while it still waits in activationPending.
    const fArray<ComponentEntityList>* activatedLists;
    const fLiteArray<EntityComponentMask>* activationRecords;
};

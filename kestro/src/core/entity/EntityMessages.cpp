// Entity messages: registered sizes and creation from the world's pools.
#include "kestro/src/core/entity/EntityMessages.h"

#include "kestro/src/core/world/MessagingManager.h"

namespace
{
// Declares the size of each entity message under its type constant and builds the messages through
// the messaging manager. The declarations are namespace-scope constants with no other use here, so
// their constructors do the work. Each Create forwards its list pointers to the manager's
// templated Create, which builds the message. A new message type needs both parts, and the
// constant and the sizeof in a declaration must name the same type.
const Messaging::MessageSizeDeclaration g_cremSize(kMsg_ComponentsAboutToBeRemovedFromEntitiesMessage,
                                                   sizeof(ComponentsAboutToBeRemovedFromEntitiesMessage));
const Messaging::MessageSizeDeclaration g_chbrSize(kMsg_ComponentsHaveBeenRemovedFromEntitiesMessage,
                                                   sizeof(ComponentsHaveBeenRemovedFromEntitiesMessage));
const Messaging::MessageSizeDeclaration g_edesSize(kMsg_EntitiesAboutToBeDestroyedMessage,
                                                   sizeof(EntitiesAboutToBeDestroyedMessage));
const Messaging::MessageSizeDeclaration g_caddSize(kMsg_ComponentsAddedToEntitiesMessage,
                                                   sizeof(ComponentsAddedToEntitiesMessage));
const Messaging::MessageSizeDeclaration g_cactSize(kMsg_ComponentsActivatedForEntitiesMessage,
                                                   sizeof(ComponentsActivatedForEntitiesMessage));
} // namespace

ComponentsAboutToBeRemovedFromEntitiesMessage* ComponentsAboutToBeRemovedFromEntitiesMessage::Create(
    Messaging::Manager* manager, const fArray<ComponentEntityList>* lists, const fLiteArray<EntityComponentMask>* records)
{
    // A null manager gives a null message, so callers have to check the result before they use it.
    return manager ? manager->Create<ComponentsAboutToBeRemovedFromEntitiesMessage>(lists, records) : nullptr;
}

ComponentsHaveBeenRemovedFromEntitiesMessage* ComponentsHaveBeenRemovedFromEntitiesMessage::Create(
    Messaging::Manager* manager, const fArray<ComponentEntityList>* lists, const fLiteArray<EntityComponentMask>* records)
{
    // The arguments are the same as for the about-to-be-removed message; just the template
    // argument decides which type is built.
    return manager ? manager->Create<ComponentsHaveBeenRemovedFromEntitiesMessage>(lists, records) : nullptr;
}

EntitiesAboutToBeDestroyedMessage* EntitiesAboutToBeDestroyedMessage::Create(Messaging::Manager* manager,
                                                                             const fLiteArray<EntityID>* destroyed)
{
    // The message receives the address of the list and not a copy, so later changes to the list
    // show through it.
    return manager ? manager->Create<EntitiesAboutToBeDestroyedMessage>(destroyed) : nullptr;
}

ComponentsAddedToEntitiesMessage* ComponentsAddedToEntitiesMessage::Create(Messaging::Manager* manager,
                                                                           const fArray<ComponentEntityList>* lists)
{
    // This message carries no per-entity records, unlike the removal and activation messages.
    return manager ? manager->Create<ComponentsAddedToEntitiesMessage>(lists) : nullptr;
}

ComponentsActivatedForEntitiesMessage* ComponentsActivatedForEntitiesMessage::Create(
    Messaging::Manager* manager, const fArray<ComponentEntityList>* lists, const fLiteArray<EntityComponentMask>* records)
{
    return manager ? manager->Create<ComponentsActivatedForEntitiesMessage>(lists, records) : nullptr;
}

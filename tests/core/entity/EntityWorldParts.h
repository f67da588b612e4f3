// The services of a test world that its entity manager needs, declared in construction order.
#pragma once

#include "core/world/MessagingTestSupport.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <atomic>

struct EntityWorldParts
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    ComponentManagerSet set{&registries};
    std::atomic<uint64_t> idCounter{1};
    Entity::EntityManagerImpl em{&idCounter, &set, &registries, &messaging};
};

// A world's scene-graph parts without the world: messaging over private message types, a
// transform manager, and helpers to deliver queues inline.
#pragma once

#include "kestro/src/core/entity/ComponentManagerServices.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <cmath>

struct SceneGraphTestWorld
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;

    SceneGraphTestWorld()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
    }

    bool AddTransform(EntityID e, EntityID parent = 0, float x = 0.0f, float y = 0.0f, float z = 0.0f,
                      fQuaternion q = fQuaternion::Identity())
    {
        TransformSpec spec;
        spec.parent = parent;
        spec.orientation = q;
        spec.position = fVector3(x, y, z, 0.0f);
        return transforms.AddComponentToEntity(e, spec, nullptr);
    }

    // A transform under one of 4096 group transforms at the origin: appending a child walks its
    // parent's child list, so wide flat hierarchies would make large fixtures quadratic.
    bool AddGroupedTransform(EntityID e, float x, float y, float z, fQuaternion q = fQuaternion::Identity())
    {
        const EntityID group = kGroupBase + e % 4096;
        if (transforms.GetTransformIndex(group) == kNoTransform)
            AddTransform(group);
        return AddTransform(e, group, x, y, z, q);
    }
    static constexpr EntityID kGroupBase = 0x7000000000ull;

    // Swaps the queue of the code and hands its batch to every receiver on this thread.
    void Deliver(uint32_t code)
    {
        const MessageTypeInfo* type = messaging.FindType(code);
        Messaging::Queue& q = messaging.GetQueue(type->typeIndex);
        q.SwapBuffers();
        for (Messaging::ReceiverKind k : {Messaging::ReceiverKind::Main, Messaging::ReceiverKind::Render, Messaging::ReceiverKind::Any})
            if (q.ReceiverCount(k) != 0)
                q.DeliverToReceiverList(k);
        q.ReleaseReadBuffer();
    }

    // The posted, undelivered messages of a code.
    const Messaging::MessageBatch& Posted(uint32_t code)
    {
        return messaging.GetQueue(messaging.FindType(code)->typeIndex).WriteBuffer();
    }
    void Drop(uint32_t code)
    {
        Messaging::Queue& q = messaging.GetQueue(messaging.FindType(code)->typeIndex);
        q.SwapBuffers();
        q.ReleaseReadBuffer();
    }
};

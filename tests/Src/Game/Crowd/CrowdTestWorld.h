// A crowd outside any game world: private message types and queues, a transform manager, the
// crowd and its goal manager, and helpers that lay segments, make particles and goals and read
// what the crowd posted.
#pragma once

#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/world/MessageQueue.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <memory>
#include <vector>

struct CrowdTestWorld
{
    PrivateMessageTypes types;
    Messaging::Manager messaging{nullptr, types.registry};
    ComponentRegistries registries;
    TransformManager transforms;
    std::unique_ptr<Game::Crowd::CrowdSimulation> crowd;
    Game::Crowd::CrowdGoalComponentManager goals;
    EntityID nextEntity = 1000;

    CrowdTestWorld()
    {
        messaging.Init();
        Entity::ComponentManagerSetUpContext context;
        context.messaging = &messaging;
        transforms.ConstructInWorld(int32_t(registries.components.FindOrRegister("Transform")), &registries, context);
        crowd = std::make_unique<Game::Crowd::CrowdSimulation>();
        Game::Crowd::CrowdLinks links;
        links.messaging = &messaging;
        links.transforms = &transforms;
        links.goalManager = &goals;
        crowd->SetUp(links);
        goals.SetServices(&messaging, &transforms, crowd.get());
    }
    ~CrowdTestWorld()
    {
        if (crowd)
            crowd->WaitForConsumers();
        DropMessages();
    }

    EntityID MakeEntity(float x, float y, float z, EntityID parent = 0)
    {
        const EntityID e = nextEntity++;
        TransformSpec spec;
        spec.parent = parent;
        spec.position = fVector3(x, y, z);
        transforms.AddComponentToEntity(e, spec, nullptr);
        return e;
    }
    // A segment over a whole cell (or the sub-cells of the mask) with an entity at its corner.
    uint64_t LaySegment(int32_t col, int32_t row, float height, uint32_t mask = 0xFFFFu)
    {
        const uint32_t cell = uint32_t(col + Game::Crowd::kGridCellsPerSide * row);
        float x, z;
        Game::Crowd::CrowdGrid::CellCorner(cell, x, z);
        return crowd->AddGridSegment(cell, height, MakeEntity(x, height, z), mask);
    }
    // A block of Rows x Cols whole-cell segments from cell (col0, row0), each linked to its right
    // and lower neighbour; the one at (holeRow, holeCol) covers only the sub-cells of holeMask.
    template <int32_t Rows, int32_t Cols>
    void LayLinkedBlock(uint64_t (&seg)[Rows][Cols], int32_t col0, int32_t row0, int32_t holeRow, int32_t holeCol,
                        uint32_t holeMask)
    {
        for (int32_t r = 0; r < Rows; ++r)
            for (int32_t c = 0; c < Cols; ++c)
                seg[r][c] = LaySegment(col0 + c, row0 + r, 0.0f, (r == holeRow && c == holeCol) ? holeMask : 0xFFFFu);
        for (int32_t r = 0; r < Rows; ++r)
            for (int32_t c = 0; c < Cols; ++c)
            {
                if (c + 1 < Cols)
                    crowd->LinkSegments(seg[r][c], seg[r][c + 1]);
                if (r + 1 < Rows)
                    crowd->LinkSegments(seg[r][c], seg[r + 1][c]);
            }
    }
    EntityID AddGoal(float x, float y, float z, const char* type = nullptr)
    {
        const EntityID e = MakeEntity(x, y, z);
        Game::Crowd::CrowdGoalSpec spec;
        spec.groupType = type;
        goals.AddGoal(e, spec);
        return e;
    }
    EntityID AddParticle(float x, float y, float z)
    {
        const EntityID e = MakeEntity(x, y, z);
        crowd->AddCrowdParticleEntity(e);
        return e;
    }

    // Messages of a type posted since the last drop.
    template <typename T>
    std::vector<const T*> Posted()
    {
        std::vector<const T*> out;
        const MessageTypeInfo* type = messaging.FindType(T::kCode);
        const Messaging::MessageBatch& b = messaging.GetQueue(type->typeIndex).WriteBuffer();
        for (uint64_t i = 0; i < b.Count(); ++i)
            out.push_back(static_cast<const T*>(b[i]));
        return out;
    }
    void DropMessages()
    {
        for (uint32_t i = 0; i < messaging.QueueCount(); ++i)
        {
            messaging.GetQueue(i).SwapBuffers();
            messaging.GetQueue(i).ReleaseReadBuffer();
        }
    }
};

// A join part source for tests: registered under an owner, its shapes on a shape entity.
#pragma once

#include "Src/Game/Paths/PathJoinPartRegistry.h"

namespace PathsTest
{
class TestJoinSource final : public Game::PathsLib::PathJoinPartSource
{
public:
    TestJoinSource(EntityID owner, EntityID shape, int32_t kind = kShapesFromComponent)
        : m_owner(owner), m_shape(shape), m_kind(kind)
    {
    }
    uint32_t* GetTypeID(uint32_t& out) const override
    {
        out = 99;
        return &out;
    }
    EntityID* GetOwnerEntity(EntityID& out) const override
    {
        out = m_owner;
        return &out;
    }
    EntityID* GetShapeEntity(EntityID& out) const override
    {
        out = m_shape;
        return &out;
    }
    int32_t GetShapeSourceKind() const override { return m_kind; }
    const fArray<Game::PathsLib::ShapeRecord>* GetShapeRecords() const override { return &records; }

    fArray<Game::PathsLib::ShapeRecord> records;

private:
    EntityID m_owner;
    EntityID m_shape;
    int32_t m_kind;
};

// A ride entrance gate's join shape in the gate's frame: one 3 m end 1 m in front of it, facing on.
inline Game::PathsLib::PathJoinShapeSpec EntranceGateShape()
{
    Game::PathsLib::PathJoinShapeSpec shape;
    shape.endPositions.PushBack(fVector3(0.0f, 0.0f, 1.0f, 0.0f));
    shape.endDirections.PushBack(fVector3(0.0f, 0.0f, 1.0f, 0.0f));
    shape.endWidths.PushBack(3.0f);
    shape.outline.PushBack(fVector3(-1.5f, 0.0f, 0.0f, 0.0f));
    shape.joinKind = uint8_t(Game::PathsLib::PathJoinPartType_RidePlatform);
    return shape;
}
} // namespace PathsTest

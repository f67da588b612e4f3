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

} // namespace PathsTest

// The row tables of the "RideEIN" and "RideMotionAnalysis" managers: column 0 the entity id
// (8, 8), column 1 a flag byte (1, 1), column 2 a 40-byte record (40, 4) and, for RideEIN, a
// fourth 8-byte column (8, 8). RideEIN's columns are rebound after its storage changes, and the
// rows added since the last rebinding start with their flag byte clear.
#pragma once

#include "kestro/src/core/entity/ComponentDataTable.h"

#include <cstdint>

namespace Game::Rides
{
class RideRowLayout final : public ComponentDataLayout
{
public:
    explicit RideRowLayout(uint16_t columns) : m_columns(columns) {}
    uint16_t StreamCount() const override { return m_columns; }
    void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override;

    static const RideRowLayout& RideEIN();
    static const RideRowLayout& RideMotionAnalysis();

private:
    uint16_t m_columns;
};

// RideEIN's table with its four column pointers.
class RideEINRowTable final : public ComponentDataTable
{
public:
    RideEINRowTable() : ComponentDataTable(RideRowLayout::RideEIN()) {}
    // Takes the columns' addresses again and clears the flag byte of the rows added since the
    // last rebinding.
    void Rebind();

    EntityID* ids = nullptr;
    uint8_t* flags = nullptr;
    uint8_t* records = nullptr;  // 40 bytes a row
    uint64_t* extra = nullptr;

private:
    uint32_t m_boundRows = 0;
};
} // namespace Game::Rides

// Row layouts of the ride managers' tables.
#include "Src/Game/Rides/RideRowLayouts.h"

namespace Game::Rides
{
namespace
{
// Describes the row columns that both ride tables share and rebinds RideEIN's column pointers.
struct RideColumn
{
    uint16_t size, alignment;
};
constexpr RideColumn kRideColumns[] = {{8, 8}, {1, 1}, {40, 4}, {8, 8}};
} // namespace

void RideRowLayout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    // An index past the layout's own column count gives size 0 and alignment 1, even where the
    // array has an entry: index 3 does so for the three-column layout.
    const RideColumn c = index < m_columns ? kRideColumns[index] : RideColumn{0, 1};
    *size = c.size;
    *alignment = c.alignment;
}

const RideRowLayout& RideRowLayout::RideEIN()
{
    static const RideRowLayout layout(4);
    return layout;
}

const RideRowLayout& RideRowLayout::RideMotionAnalysis()
{
    static const RideRowLayout layout(3);
    return layout;
}

void RideEINRowTable::Rebind()
{
    ids = ColumnAs<EntityID>(0);
    flags = ColumnAs<uint8_t>(1);
    records = ColumnAs<uint8_t>(2);
    extra = ColumnAs<uint64_t>(3);
    // With 5 rows bound and 8 present, rows 5 to 7 are cleared and the older flags stay.
    for (uint32_t r = m_boundRows; r < Count(); ++r)
        flags[r] = 0;
    m_boundRows = Count();
}
} // namespace Game::Rides

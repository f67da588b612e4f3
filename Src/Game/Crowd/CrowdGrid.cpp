// Grid geometry and the per-cell segment lists.
#include "Src/Game/Crowd/CrowdGrid.h"

#include <algorithm>
#include <cmath>

namespace Game::Crowd
{
namespace
{
// Converts between world positions and the grid's cells and padded sub-cells, and keeps a list of
// segment indices for each cell. The conversions are static and need no grid object; only the
// lists are state. Cell indices run along x first, then z, and index the lists directly, so an
// index past the end, such as kNoCell, reads as an empty list and is ignored by changes.
const std::vector<uint64_t> g_crowdNoSegments;
}

CrowdGrid::CrowdGrid() : m_cells(kGridCellCount)
{
}

bool CrowdGrid::CellAt(float x, float z, CrowdCellHit& hit)
{
    const float gx = x - kGridLowerCorner;
    const float gz = z - kGridLowerCorner;
    // The comparisons are false for NaN, so a position that is not a number is off the grid too.
    if (!(gx >= 0.0f && gx < kGridExtent && gz >= 0.0f && gz < kGridExtent))
        return false;
    int32_t col = int32_t(std::floor(gx / kCellSize));
    int32_t row = int32_t(std::floor(gz / kCellSize));
    col = std::min(col, kGridCellsPerSide - 1);
    row = std::min(row, kGridCellsPerSide - 1);
    // The cap is just below 4, so the floor gives at most 3 and the sub-cell stays in the
    // interior, 1 to 4. For x = -490.5, z = -497.25: gx = 9.5 and gz = 2.75, so the cell is 2, sx
    // = 1.5, sz = 2.75 and the sub-cell is 2 + 6 * 3 = 20.
    const float sx = std::min(std::max(gx - float(col) * kCellSize, 0.0f), 3.9999998f);
    const float sz = std::min(std::max(gz - float(row) * kCellSize, 0.0f), 3.9999998f);
    hit.cell = uint32_t(col + kGridCellsPerSide * row);
    hit.subCell = uint32_t((int32_t(std::floor(sx)) + 1) + kPaddedSide * (int32_t(std::floor(sz)) + 1));
    hit.subX = sx + 1.0f;
    hit.subZ = sz + 1.0f;
    return true;
}

uint32_t CrowdGrid::CellIndexAt(float x, float z)
{
    CrowdCellHit hit;
    return CellAt(x, z, hit) ? hit.cell : kNoCell;
}

bool CrowdGrid::StepSubCell(uint32_t direction, int32_t cellCol, int32_t cellRow, int32_t col, int32_t row,
                            uint32_t& outCell, uint32_t& outSubCell)
{
    switch (direction)
    {
    case kDirPosRow: ++row; break;
    case kDirNegRow: --row; break;
    case kDirPosCol: ++col; break;
    default: --col; break;
    }
    // Leaving the interior enters the next cell at its opposite side: from column 4, row 2 of cell
    // (10, 3), a +column step gives column 1 of cell (11, 3), so cell 761 and sub-cell 13.
    if (row > kSubCellsPerSide)
    {
        row = 1;
        ++cellRow;
    }
    else if (row < 1)
    {
        row = kSubCellsPerSide;
        --cellRow;
    }
    if (col > kSubCellsPerSide)
    {
        col = 1;
        ++cellCol;
    }
    else if (col < 1)
    {
        col = kSubCellsPerSide;
        --cellCol;
    }
    // Cell coordinates are signed so that a step below 0 is caught here; the outputs are then left
    // untouched.
    if (cellCol < 0 || cellRow < 0 || cellCol >= kGridCellsPerSide || cellRow >= kGridCellsPerSide)
        return false;
    outCell = uint32_t(cellCol + kGridCellsPerSide * cellRow);
    outSubCell = uint32_t(col + kPaddedSide * row);
    return true;
}

void CrowdGrid::CellCorner(uint32_t cell, float& x, float& z)
{
    x = kGridLowerCorner + float(cell % kGridCellsPerSide) * kCellSize;
    z = kGridLowerCorner + float(cell / kGridCellsPerSide) * kCellSize;
}

void CrowdGrid::SubCellCentre(uint32_t cell, int32_t col, int32_t row, float& x, float& z)
{
    CellCorner(cell, x, z);
    // Interior sub-cells start at 1, so column 1 is centred 0.5 m from the corner; border column 0
    // lies 0.5 m outside the cell.
    x += float(col) - 0.5f;
    z += float(row) - 0.5f;
}

const std::vector<uint64_t>& CrowdGrid::SegmentsOf(uint32_t cell) const
{
    return cell < m_cells.size() ? m_cells[cell] : g_crowdNoSegments;
}

void CrowdGrid::AddSegment(uint32_t cell, uint64_t segment)
{
    if (cell < m_cells.size())
        m_cells[cell].push_back(segment);
}

void CrowdGrid::RemoveSegment(uint32_t cell, uint64_t segment)
{
    if (cell >= m_cells.size())
        return;
    auto& list = m_cells[cell];
    list.erase(std::remove(list.begin(), list.end(), segment), list.end());
}

void CrowdGrid::Clear()
{
    // Swapping with a temporary frees each list's memory, while the lists themselves remain for
    // later additions.
    for (auto& list : m_cells)
        std::vector<uint64_t>().swap(list);
}
} // namespace Game::Crowd

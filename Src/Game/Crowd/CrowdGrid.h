// The crowd grid: 250 by 250 cells of 4 m from (-500, -500), each of 4 by 4 sub-cells of 1 m,
// addressed inside a segment with a one-sub-cell border (padded side 6, padded index col + 6 row).
// Invariant: every lookup that answers a cell answers one inside the grid; positions off it
// (outside [0, 1000) from the lower corner on either axis, or not finite) find no cell.
#pragma once

#include <cstdint>
#include <vector>

namespace Game::Crowd
{
constexpr int32_t kGridCellsPerSide = 250;
constexpr uint32_t kGridCellCount = 62500;
constexpr float kGridLowerCorner = -500.0f;  ///< world x and z of the grid's lower corner [m]
constexpr float kGridExtent = 1000.0f;       ///< per axis [m]
constexpr float kCellSize = 4.0f;            ///< [m]
constexpr int32_t kSubCellsPerSide = 4;
constexpr float kSubCellSize = 1.0f;  ///< [m]
constexpr int32_t kPaddedSide = 6;
constexpr uint32_t kPaddedCount = 36;
constexpr uint32_t kFaceCount = 30;
constexpr uint32_t kNoCell = 0xFFFFFFFFu;

// Directions of a step: +row, -row, +column, -column.
enum CrowdDirection : uint32_t
{
    kDirPosRow = 0,
    kDirNegRow = 1,
    kDirPosCol = 2,
    kDirNegCol = 3,
};

struct CrowdCellHit
{
    uint32_t cell = kNoCell;  ///< column + 250 row
    uint32_t subCell = 0;     ///< padded sub-cell index
    float subX = 1.0f;        ///< position in padded sub-cell units
    float subZ = 1.0f;
};

class CrowdGrid
{
public:
    CrowdGrid();

    // The cell and padded sub-cell under a world position; false (hit untouched) off the grid.
    static bool CellAt(float x, float z, CrowdCellHit& hit);
    // The cell index, or kNoCell off the grid.
    static uint32_t CellIndexAt(float x, float z);
    // The interior sub-cell next to (col, row) of the cell in a direction; false at the grid's edge.
    static bool StepSubCell(uint32_t direction, int32_t cellCol, int32_t cellRow, int32_t col, int32_t row,
                            uint32_t& outCell, uint32_t& outSubCell);
    // World (x, z) of a padded sub-cell's centre.
    static void SubCellCentre(uint32_t cell, int32_t col, int32_t row, float& x, float& z);
    static void CellCorner(uint32_t cell, float& x, float& z);

    // Segment indices per cell, in the order they were added.
    const std::vector<uint64_t>& SegmentsOf(uint32_t cell) const;
    void AddSegment(uint32_t cell, uint64_t segment);
    void RemoveSegment(uint32_t cell, uint64_t segment);
    void Clear();

private:
    std::vector<std::vector<uint64_t>> m_cells;
};
} // namespace Game::Crowd

// The flock's neighbour grid: cells over the flock box, rebuilt every frame, and the neighbour
// search through the 3x3x3 block around a boid's cell (or over every boid without a grid).
#pragma once

#include "simulation/boids/BoidFlockData.h"

class TransformManager;

namespace BoidGridSearch
{
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint64_t kMaxCells = 65536;

// Lays the grid out for the flock's extents and neighbour distance. Only finite positive sizes
// make a grid, and at most kMaxCells cells (wider cells find the same neighbours); otherwise the
// grid is left without cells and searches scan every boid.
void LayOut(BoidFlockData& flock);
// Fills the cells from the boids' positions (flock space); positions of boids without a
// transform are taken as null and such boids are left out.
void Rebuild(BoidFlockData& flock, const fVector4* positions, const uint8_t* present);
// A boid moved during the step: searches measure it at its new position (it stays in its cell
// until the next rebuild).
void Moved(BoidFlockData& flock, uint32_t boid, const fVector4& position);
// Appends to `Neighbours` the boids near boid `self` and ahead enough of it.
void FindNeighbours(BoidFlockData& flock, uint32_t self, const fVector4* positions, const fVector4* forwards,
                    const uint8_t* present);
} // namespace BoidGridSearch

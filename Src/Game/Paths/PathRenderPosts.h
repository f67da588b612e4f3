// Where posts stand along path edges: post distances along a chain of segments and post fractions
// along one part's run, carrying the distance left at the neighbours so the rhythm continues
// across joints. A spacing that is not a positive number places no posts.
#pragma once

#include <vector>

namespace Game::PathsLib::PathEdit
{
// Distances from the chain's start (length L) with `carriedStart` and `carriedEnd` left since the
// last post beyond each end.
std::vector<float> ChainPostDistances(float spacing, float carriedStart, float carriedEnd, float length);
// Fractions along a run of length h leaving a part's end with `carriedHere` since the last post
// there and `carriedNext` at the run's far end.
std::vector<float> PartPostFractions(float spacing, float carriedHere, float carriedNext, float length);
} // namespace Game::PathsLib::PathEdit

// The potential join search: which existing part a dragged path end should snap into. It looks in
// an arrow-shaped area ahead of the end, scores candidates by how far they lie off the drag
// direction, and answers the best one. The answer is a potential join only: the operations that
// join test the connection rules themselves. Caller's thread; reads the list under its lock.
#pragma once

#include "Src/Game/Paths/PathEditGeometry.h"

#include <cfloat>

namespace Game::PathsLib
{
class PathChangeList;

inline constexpr float kJoinScoreRejected = FLT_MAX;

// The per-call context of one search. Frame rows: side, up, forward (unit) and the dragged end's
// position; forward is the normalised drag direction.
struct JoinCandidateSearch
{
    fVector3 position;
    fVector3 direction;
    fVector3 side;
    fVector3 up;
    fVector3 forward;
    float halfAngleStep = 0.0f;
    float length = 0.0f;
    bool queue = false;
    const PathChangeList* list = nullptr;
    PathPartRef existing;
    float lookAhead = 0.0f;
};

namespace PathEdit
{
// The search length of a width: 1.5 w above 2, else 2 w.
float JoinSearchLength(float width);
// The frame rows and search length of a drag (a zero direction looks along +Z).
JoinCandidateSearch MakeJoinCandidateSearch(const fVector3& position, const fVector3& direction, float width);
// The search polygon in frame coordinates (x along side, z along forward), six points.
PathOutline JoinSearchPolygon(float width);

// The best candidate ahead of the dragged end of `existing` (which must not be null), or null when
// the search area holds no other part. A rejected candidate is still answered when it is the only
// one (or every one is rejected).
PathPartRef FindPotentialJoinPart(const PathChangeList& list, const fVector3& position, const fVector3& direction,
                                  float width, float angleStep, float lookAhead, bool queue, PathPartRef existing);
// The same choice over a candidate set already gathered (the search's own query, or any other).
PathPartRef ChooseJoinCandidate(const JoinCandidateSearch& search, const std::vector<PathPartRef>& candidates);
// kJoinScoreRejected for a candidate the connection rules or a taken queue end refuse; otherwise
// whole angle steps off the drag direction less up to one point for nearness.
float ScoreJoinCandidate(const JoinCandidateSearch& search, const PathPartRef& candidate);
// The candidate's end nearest the look-ahead point ahead of the existing part's end (or nearest
// the end itself when the candidate's centre does not lie beyond that point). Both references are
// taken over.
uint64_t FindFacingEnd(PathPartRef existing, uint64_t end, float lookAhead, PathPartRef candidate,
                       fVector3* outPoint);
// Where on the candidate's outline the drag aims: the outline vertices either side of the forward
// axis, refined by the forward ray's crossing with their edges.
fVector3 FindAimPointOnPart(const IPathPart& candidate, const JoinCandidateSearch& frame, const fVector3& position,
                            float length);
// The angle from a to b about the frame, negative towards -side (H1's polynomial arc cosine).
float SignedAngle(const fVector3& a, const fVector3& side, const fVector3& b);
} // namespace PathEdit
} // namespace Game::PathsLib

// The potential join search. Candidates are visited in the order the region query yields them;
// the best is kept, ties broken by the aim points (closer to the forward axis, then nearer, then
// on the -side), so the answer does not depend on anything but that order and the geometry.
#include "Src/Game/Paths/PathJoinSearch.h"

#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/memory/fPrefetch.h"
#include "scripting/game/fSignedAngleBetween.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace PathEdit
{
float SignedAngle(const fVector3& a, const fVector3& side, const fVector3& b)
{
    return fSignedAngleBetween(a, side, b).X();
}

float JoinSearchLength(float width)
{
    return width > 2.0f ? 1.5f * width : 2.0f * width;
}

JoinCandidateSearch MakeJoinCandidateSearch(const fVector3& position, const fVector3& direction, float width)
{
    JoinCandidateSearch s;
    s.position = V3(position.X(), position.Y(), position.Z());
    s.direction = V3(direction.X(), direction.Y(), direction.Z());
    const float l = std::sqrt(Dot(s.direction, s.direction));
    s.forward = l > 0.0f && std::isfinite(l) ? Scale(s.direction, 1.0f / l) : V3(0.0f, 0.0f, 1.0f);
    // side = up x forward with up = (0, 1, 0).
    const fVector3 side = V3(s.forward.Z(), 0.0f, -s.forward.X());
    const float sl = std::sqrt(Dot(side, side));
    s.side = sl > 0.0f ? Scale(side, 1.0f / sl) : V3(0.0f, 0.0f, 1.0f);
    const fVector3& f = s.forward;
    const fVector3& r = s.side;
    s.up = V3(f.Y() * r.Z() - f.Z() * r.Y(), f.Z() * r.X() - f.X() * r.Z(), f.X() * r.Y() - f.Y() * r.X());
    s.length = JoinSearchLength(width);
    return s;
}

namespace
{
constexpr uint64_t kJoinSearchCorners = 6;

// The search polygon's corners in frame coordinates, in order.
std::array<fVector3, kJoinSearchCorners> JoinSearchCorners(float w)
{
    const float L = JoinSearchLength(w);
    return {V3(0.0f, 0.0f, 0.0f), V3(w, 0.0f, w), V3(w, 0.0f, L), V3(0.0f, 0.0f, 1.1f * L), V3(-w, 0.0f, L), V3(-w, 0.0f, w)};
}
} // namespace

PathOutline JoinSearchPolygon(float w)
{
    PathOutline p;
    p.Reserve(kJoinSearchCorners);
    for (const fVector3& corner : JoinSearchCorners(w))
        p.PushBack(corner);
    return p;
}

uint64_t FindFacingEnd(PathPartRef existing, uint64_t end, float lookAhead, PathPartRef candidate, fVector3* outPoint)
{
    const fVector3 e = Point(*existing->EndPos(end));
    fVector3 f = Mad(e, *existing->EndDir(end), lookAhead);
    PathPartRef parent;
    candidate->ParentPart(parent);
    const fVector3 o = Point(parent ? *parent->Centre() : *candidate->Centre());
    if (Dot(Sub(f, o), Sub(o, e)) > -0.01f)
        f = e;
    if (outPoint)
        *outPoint = f;
    return candidate->FindClosestEnd(f);
}

namespace
{
// Outline points first to first + 3 (point `first` standing in past the n-th) as SignedAngle gives
// their angles from `position`, four at a time; `axis` is the frame's forward as fSignedAngleAxis
// normalises it.
[[gnu::always_inline]] inline __m128 OutlineAngles(const PathOutline& outline, uint64_t first, uint64_t n, const JoinCandidateSearch& frame,
                     const fVector3& axis, const fVector3& position)
{
    // The offsets (Sub's differences, lane by lane) turned into rows x, y and z in registers:
    // rows stored a float at a time and read back whole would wait on the stores.
    __m128 v[4];
    for (uint64_t l = 0; l < 4; ++l)
        v[l] = _mm_sub_ps(outline[first + l < n ? first + l : first].m, position.m);
    _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
    return fSignedAnglesBetween4FromAxis(axis, frame.side, v[0], v[1], v[2]);
}

// FindAimPointOnPart with the outline's angles from `angles(first)` (OutlineAngles of the block).
template <typename Angles>
[[gnu::always_inline]] inline fVector3 AimPointFromAngles(const IPathPart& candidate, const PathOutline* outline, const JoinCandidateSearch& frame,
                            const fVector3& position, float length, Angles&& anglesOf)
{
    const uint64_t n = outline ? outline->Count() : 0;
    int64_t below = -1, above = -1;
    // Angles lie within [-pi, pi] (NaN fails both tests), so the infinities stand in for "none yet"
    // and the choice runs without branches: the first of equal angles is kept.
    float belowAngle = -INFINITY, aboveAngle = INFINITY;
    // The outline points' angles taken in order.
    for (uint64_t first = 0; first < n; first += 4)
    {
        alignas(16) float angles[4];
        _mm_store_ps(angles, anglesOf(first));
        for (uint64_t l = 0; l < 4 && first + l < n; ++l)
        {
            const int64_t i = int64_t(first + l);
            const float a = angles[l];
            const bool toBelow = a <= 0.0f && a > belowAngle;
            below = toBelow ? i : below;
            belowAngle = toBelow ? a : belowAngle;
            const bool toAbove = a >= 0.0f && a < aboveAngle;
            above = toAbove ? i : above;
            aboveAngle = toAbove ? a : aboveAngle;
        }
    }
    if (above < 0)
        return below >= 0 ? Point((*outline)[uint64_t(below)]) : Point(*candidate.Centre());
    if (below < 0)
        return Point((*outline)[uint64_t(above)]);
    // Indices run from one before the first point to one past the last: wrapped without dividing.
    auto at = [&](int64_t i) {
        const int64_t count = int64_t(n);
        return (*outline)[uint64_t(i < 0 ? i + count : (i >= count ? i - count : i))].m;
    };
    const fVector3 rayEnd = Mad(position, frame.forward, 2.0f * length);
    // CrossXZ of the forward ray with the four edges either side of the two points, an edge a
    // lane, the last crossing standing. Its early outs (a zero denominator, numerators of signs
    // that rule a crossing out) only skip quotients the range tests refuse anyway, so the
    // quotients are taken in every lane and the range tests alone decide.
    __m128 from[4] = {at(below), at(below - 1), at(above - 1), at(above)};
    __m128 to[4] = {at(below + 1), at(below), at(above), at(above + 1)};
    _MM_TRANSPOSE4_PS(from[0], from[1], from[2], from[3]);
    _MM_TRANSPOSE4_PS(to[0], to[1], to[2], to[3]);
    const float d1x = rayEnd.X() - position.X(), d1z = rayEnd.Z() - position.Z();
    const __m128 rayX = _mm_set1_ps(d1x), rayZ = _mm_set1_ps(d1z);
    const __m128 d2x = _mm_sub_ps(to[0], from[0]), d2z = _mm_sub_ps(to[2], from[2]);
    const __m128 denom = _mm_sub_ps(_mm_mul_ps(rayX, d2z), _mm_mul_ps(rayZ, d2x));
    const __m128 wx = _mm_sub_ps(from[0], _mm_set1_ps(position.X())), wz = _mm_sub_ps(from[2], _mm_set1_ps(position.Z()));
    const __m128 sn = _mm_sub_ps(_mm_mul_ps(wx, d2z), _mm_mul_ps(wz, d2x));
    const __m128 un = _mm_sub_ps(_mm_mul_ps(wx, rayZ), _mm_mul_ps(wz, rayX));
    const __m128 t = _mm_div_ps(sn, denom), u = _mm_div_ps(un, denom);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const int crossed = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(t, zero), _mm_cmplt_ps(t, one)),
                                                   _mm_and_ps(_mm_cmpgt_ps(u, zero), _mm_cmplt_ps(u, one))));
    if (crossed == 0)
        return Point(fVector3(at(below)));
    const int k = crossed >= 8 ? 3 : (crossed >= 4 ? 2 : (crossed >= 2 ? 1 : 0));
    alignas(16) float ts[4];
    _mm_store_ps(ts, t);
    const float tk = ts[k];
    return V3(position.X() + tk * d1x, fVector3(at(k < 2 ? below : above)).Y(), position.Z() + tk * d1z);
}
} // namespace

fVector3 FindAimPointOnPart(const IPathPart& candidate, const JoinCandidateSearch& frame, const fVector3& position,
                            float length)
{
    const PathOutline* outline = candidate.GetContainmentOutline();
    const uint64_t n = outline ? outline->Count() : 0;
    const fVector3 axis = fSignedAngleAxis(frame.forward);
    return AimPointFromAngles(candidate, outline, frame, position, length,
                              [&](uint64_t first) { return OutlineAngles(*outline, first, n, frame, axis, position); });
}

namespace
{
// A candidate's aim point, found once: the score and the tie-break both read it.
struct JoinAim
{
    fVector3 point = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    bool found = false;

    const fVector3& Of(const IPathPart& candidate, const JoinCandidateSearch& search)
    {
        if (!found)
        {
            point = FindAimPointOnPart(candidate, search, search.position, search.length);
            found = true;
        }
        return point;
    }
};

// Whether the connection rules (or a taken queue end) refuse the candidate, with the existing
// part's dragged end `e` given (it is the same for every candidate); the facing end is only looked
// for when a queue rule needs it.
bool RefusedByRules(const JoinCandidateSearch& search, const PathSystem* system, const PathPartRef& candidate,
                    uint64_t e)
{
    const PathPartRef& existing = search.existing;
    const PathType* candidateType = candidate->GetPathType();
    const bool candidateQueue = candidateType && candidateType->bQueue;
    if (candidateQueue != search.queue)
    {
        const uint64_t a = FindFacingEnd(existing, e, search.lookAhead, candidate, nullptr);
        const PathType none;
        const PathType& existingType = existing->GetPathType() ? *existing->GetPathType() : none;
        return !CanConnectWithPart(candidate, existingType, &a, existing, &e) ||
               !CanConnectWithPart(existing, candidateType ? *candidateType : none, &e, candidate, &a);
    }
    if (search.queue && candidate->NumEnds() > 1 && system)
    {
        const uint64_t a = FindFacingEnd(existing, e, search.lookAhead, candidate, nullptr);
        PathPartRef connected;
        uint64_t connectedEnd = 0;
        return system->GetConnectedPart(candidate, a, connected, connectedEnd, search.list);
    }
    return false;
}

// The aim point's offset from the dragged end: its length, and the unit direction whose angle off
// forward scores the candidate.
struct AimOffset
{
    float length;
    fVector3 unit;
};
[[gnu::always_inline]] inline AimOffset OffsetOf(const JoinCandidateSearch& search, const fVector3& aim)
{
    const fVector3 v = Sub(aim, search.position);
    const float vl = std::sqrt(Dot(v, v));
    return {vl, vl > 0.0f && std::isfinite(vl) ? Scale(v, 1.0f / vl) : V3(1.0f, 0.0f, 0.0f)};
}

// The score of an accepted candidate from the angle off forward of its aim point's direction:
// whole angle steps less up to one point for nearness.
[[gnu::always_inline]] inline float ScoreFromAngle(const JoinCandidateSearch& search, float theta, float length)
{
    if (search.halfAngleStep == 0.0f)
        return theta;
    const float nearness = std::clamp(1.0f - 2.0f * length / search.length, 0.0f, 1.0f);
    return std::ceil(theta / search.halfAngleStep) - nearness;
}

// Lane by lane, the mask's lanes from ifTrue and the others from ifFalse.
[[gnu::always_inline]] inline __m128 Select4(__m128 mask, __m128 ifTrue, __m128 ifFalse)
{
    return _mm_or_ps(_mm_and_ps(mask, ifTrue), _mm_andnot_ps(mask, ifFalse));
}

// std::ceil lane by lane: below 2^23 in magnitude the truncation, one up when it fell short, with
// the input's sign (so -0.5 gives -0); larger magnitudes, infinities and NaN stand as they are.
[[gnu::always_inline]] inline __m128 Ceil4(__m128 x)
{
    const __m128 signMask = _mm_set1_ps(-0.0f);
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(signMask, x), _mm_set1_ps(8388608.0f));
    __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    t = _mm_add_ps(t, _mm_and_ps(_mm_cmpgt_ps(x, t), _mm_set1_ps(1.0f)));
    t = _mm_or_ps(t, _mm_and_ps(x, signMask));
    return Select4(small, t, x);
}

// ScoreFromAngle of four angles and aim lengths (halfAngleStep not zero), lane by lane with the
// same operations: std::clamp's comparisons in its order, so a NaN nearness passes as it does.
[[gnu::always_inline]] inline __m128 ScoresFromAngles4(const JoinCandidateSearch& search, __m128 theta, __m128 length)
{
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    const __m128 raw =
        _mm_sub_ps(one, _mm_div_ps(_mm_mul_ps(_mm_set1_ps(2.0f), length), _mm_set1_ps(search.length)));
    const __m128 nearness = Select4(_mm_cmplt_ps(raw, zero), zero, Select4(_mm_cmplt_ps(one, raw), one, raw));
    return _mm_sub_ps(Ceil4(_mm_div_ps(theta, _mm_set1_ps(search.halfAngleStep))), nearness);
}

float ScoreCandidate(const JoinCandidateSearch& search, const PathPartRef& candidate, uint64_t e, JoinAim& aim)
{
    if (RefusedByRules(search, search.list ? search.list->System() : nullptr, candidate, e))
        return kJoinScoreRejected;
    const AimOffset offset = OffsetOf(search, aim.Of(*candidate, search));
    return ScoreFromAngle(search, std::fabs(SignedAngle(search.forward, search.side, offset.unit)), offset.length);
}
} // namespace

float ScoreJoinCandidate(const JoinCandidateSearch& search, const PathPartRef& candidate)
{
    JoinAim aim;
    return ScoreCandidate(search, candidate, search.existing->FindClosestEnd(search.position), aim);
}

namespace
{
const PathPartRef& RefOf(const PathPartRef& candidate) { return candidate; }
const PathPartRef& RefOf(const PathPartRef* candidate) { return *candidate; }

// ChooseJoinCandidate's choice among candidates (at least one), as its index, over references or
// over the uncounted references the search finds.
template <class Candidate>
uint64_t ChooseJoinCandidateIndex(const JoinCandidateSearch& search, const std::vector<Candidate>& candidates)
{
    const uint64_t e = search.existing->FindClosestEnd(search.position);
    const PathSystem* system = search.list ? search.list->System() : nullptr;
    const PathPartRef* best = nullptr;
    uint64_t bestAt = 0;
    JoinAim bestAim;
    float bestScore = kJoinScoreRejected;
    // The best candidate's tie-break measures, taken at its first tie and kept while it stays best.
    bool bestMeasured = false;
    float ao = 0.0f, d0 = 0.0f;
    // Every angle is measured from forward, normalised once here.
    const fVector3 axis = fSignedAngleAxis(search.forward);
    auto measure = [&](const IPathPart& part, JoinAim& partAim, float& angle, float& distanceSq) {
        const fVector3 v = Sub(partAim.Of(part, search), search.position);
        angle = fSignedAngleBetweenFromAxis(axis, search.side, v).X();
        distanceSq = Dot(v, v);
    };
    // Candidates are scored four at a time (their angles off forward taken together, each as
    // SignedAngle gives it), then chosen among in order.
    for (uint64_t first = 0; first < candidates.size(); first += 4)
    {
        const uint64_t count = std::min<uint64_t>(4, candidates.size() - first);
        JoinAim aims[4];
        float scores[4];
        bool refused[4] = {true, true, true, true};
        __m128 units[4];
        // The rules first, then the outline angles of the candidates with at most four outline
        // points side by side (each candidate's are a long chain of roots and quotients on its own),
        // then the aim points from them.
        const PathOutline* outlines[4] = {nullptr, nullptr, nullptr, nullptr};
        __m128 angles[4];
        for (uint64_t l = 0; l < count; ++l)
            refused[l] = RefusedByRules(search, system, RefOf(candidates[first + l]), e);
        for (uint64_t l = 0; l < count; ++l)
            if (!refused[l])
            {
                const PathOutline* outline = RefOf(candidates[first + l])->GetContainmentOutline();
                const uint64_t n = outline ? outline->Count() : 0;
                if (n != 0 && n <= 4)
                {
                    outlines[l] = outline;
                    angles[l] = OutlineAngles(*outline, 0, n, search, axis, search.position);
                }
            }
        // The aim points' offsets from the dragged end (forward in the lanes without one), as rows.
        for (uint64_t l = 0; l < 4; ++l)
        {
            __m128 offset = search.forward.m;
            if (l < count && !refused[l])
            {
                const IPathPart& candidate = *RefOf(candidates[first + l]);
                if (outlines[l])
                {
                    aims[l].point = AimPointFromAngles(candidate, outlines[l], search, search.position, search.length,
                                                       [&](uint64_t) { return angles[l]; });
                    aims[l].found = true;
                }
                offset = Sub(aims[l].Of(candidate, search), search.position).m;
            }
            units[l] = offset;
        }
        _MM_TRANSPOSE4_PS(units[0], units[1], units[2], units[3]);
        // OffsetOf and ScoreFromAngle lane by lane, with the same operations in the same order.
        const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
        const __m128 offsetLength = _mm_sqrt_ps(_mm_add_ps(
            _mm_add_ps(_mm_mul_ps(units[0], units[0]), _mm_mul_ps(units[1], units[1])), _mm_mul_ps(units[2], units[2])));
        const __m128 usable =
            _mm_and_ps(_mm_cmpgt_ps(offsetLength, zero), _mm_cmplt_ps(offsetLength, _mm_set1_ps(INFINITY)));
        const __m128 inverse = _mm_div_ps(one, offsetLength);
        units[0] = Select4(usable, _mm_mul_ps(units[0], inverse), one);
        units[1] = Select4(usable, _mm_mul_ps(units[1], inverse), zero);
        units[2] = Select4(usable, _mm_mul_ps(units[2], inverse), zero);
        const __m128 theta = _mm_andnot_ps(_mm_set1_ps(-0.0f),
                                           fSignedAnglesBetween4FromAxis(axis, search.side, units[0], units[1], units[2]));
        alignas(16) float blockScores[4];
        _mm_store_ps(blockScores, search.halfAngleStep == 0.0f ? theta : ScoresFromAngles4(search, theta, offsetLength));
        for (uint64_t l = 0; l < count; ++l)
            scores[l] = refused[l] ? kJoinScoreRejected : blockScores[l];
        for (uint64_t l = 0; l < count; ++l)
        {
            const PathPartRef& q = RefOf(candidates[first + l]);
            JoinAim& aim = aims[l];
            const float s = scores[l];
            if (!best || s < bestScore)
            {
                best = &q;
                bestAt = first + l;
                bestAim = aim;
                bestScore = s;
                bestMeasured = false;
                continue;
            }
            if (s > bestScore)
                continue;
            // Equal scores: the aim point nearer the forward axis, then the nearer one, then -side.
            float aq = 0.0f, dq = 0.0f;
            measure(*q, aim, aq, dq);
            if (!bestMeasured)
            {
                measure(**best, bestAim, ao, d0);
                bestMeasured = true;
            }
            if (std::fabs(aq) < std::fabs(ao) || (std::fabs(aq) == std::fabs(ao) && dq < d0) ||
                (std::fabs(aq) == std::fabs(ao) && dq == d0 && aq < ao))
            {
                best = &q;
                bestAt = first + l;
                bestAim = aim;
                ao = aq;
                d0 = dq;
            }
        }
    }
    return bestAt;
}
} // namespace

PathPartRef ChooseJoinCandidate(const JoinCandidateSearch& search, const std::vector<PathPartRef>& candidates)
{
    return candidates.empty() ? PathPartRef() : candidates[ChooseJoinCandidateIndex(search, candidates)];
}

PathPartRef FindPotentialJoinPart(const PathChangeList& list, const fVector3& position, const fVector3& direction,
                                  float width, float angleStep, float lookAhead, bool queue, PathPartRef existing)
{
    const PathSystem* system = list.System();
    if (!existing || !system)
        return PathPartRef();
    JoinCandidateSearch search = MakeJoinCandidateSearch(position, direction, width);
    search.halfAngleStep = angleStep * 0.5f;
    search.queue = queue;
    search.list = &list;
    search.existing = std::move(existing);
    search.lookAhead = lookAhead;

    fRotation rows{search.side, search.up, search.forward};
    fTransformQ frame;
    fQuaternion::FromRotation(frame.orientation, rows);
    frame.position = search.position;
    const std::array<fVector3, kJoinSearchCorners> corners = JoinSearchCorners(width);
    // Searches run on every drag: the candidate list reuses the path system's storage.
    const PathScratch<const PathPartRef*>::Lease lease(system->CandidateScratch());
    std::vector<const PathPartRef*>& found = *lease;
    found.reserve(16);
    // The candidates are the references the system and the lists hold, uncounted: the lists are
    // read under their locks from the query to the choice, and nothing commits meanwhile.
    const PathChangeList* loaded = system->LastLoadedList();
    fScopedSharedLock listRead(list.Lock());
    std::optional<fScopedSharedLock> loadedRead;
    if (loaded && loaded != &list)
        loadedRead.emplace(loaded->Lock());
    system->FindPartsInRegion(found, corners.data(), corners.size(), 1.0f, frame, &list, search.existing.Get());
    // The candidates' outlines are asked for together, ahead of the scoring that reads them one
    // candidate after the other: the query found them through the tree, so they are not yet at hand.
    for (const PathPartRef* candidate : found)
        if (const PathOutline* outline = (*candidate)->GetContainmentOutline(); outline && !outline->IsEmpty())
            fPrefetchLine(outline->Data());
    if (found.empty())
        return PathPartRef();
    return *found[ChooseJoinCandidateIndex(search, found)];
}
} // namespace PathEdit
} // namespace Game::PathsLib

// Leading segments.
#include "Src/Game/Paths/PathLeadingSegment.h"

#include "Src/Game/Paths/PathConnectionRules.h"
#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathJoinSearch.h"
#include "Src/Game/Paths/PathPlatformJoins.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/kestromath/fMathApprox.h"

namespace Game::PathsLib
{
using namespace PathEditMath;

namespace PathEdit
{
// The work happens in two passes: the height is first settled on the one-metre grid, then terrain
// may override it. A far end that lands takes the exact ground height and so leaves the grid.
PathPartRef CreateLeadingSegment(const PathPartBuilder& builder, const PathType& type, const LeadingSegmentDesc& d)
{
    const fVector3 s = Point(d.start);
    fVector3 f = Add(Mad(s, d.direction, d.length), V3(0.0f, d.slope * d.length, 0.0f));
    // The absolute height is rounded, not the rise, so a slope of 0 from a start at 10.4 still
    // ends at 10.0.
    const float h = fRoundHalfEvenF(f.Y() / kLeadingHeightStep) * kLeadingHeightStep;
    float y = h;
    // With start height 0, slope 0.7 and length 4 the far end is at 2.8 and rounds to 3; 3 / 4 =
    // 0.75 exceeds 0.58, so it steps back to 2. The length test guards the division, and a zero
    // length keeps the rounded height.
    if (d.length > 0.0f && std::fabs(h - s.Y()) / d.length > kLeadingMaxRise)
        y = s.Y() > h ? h + kLeadingHeightStep : h - kLeadingHeightStep;
    f = V3(f.X(), y, f.Z());

    bool farOnGround = false;
    fVector4 ground;
    // The range grows with the height difference, so the search around the far end also reaches
    // past the height of the start.
    const float halfRange = std::fabs(s.Y() - f.Y()) + kPathGroundSearchHalfRange;
    if (builder.HasTerrain() &&
        builder.TerrainServices()->FindGroundInVerticalLocality(builder.TerrainEntity(), f,
                                                                fVector4(halfRange, halfRange, halfRange, halfRange),
                                                                ground))
    {
        const float above = f.Y() - ground.X();
        const float run = std::sqrt((f.X() - s.X()) * (f.X() - s.X()) + (f.Z() - s.Z()) * (f.Z() - s.Z()));
        // Both cases use the rounded height: a level piece from 10.6 ends at 11, counts as
        // climbing and is not dropped. For runs longer than about 0.86 (0.5 / 0.58) the 0.5 limit
        // is the tighter one; the slope limit matters only on shorter runs.
        if (above <= 0.0f ||
            (above < kLeadingMaxRise * run && f.Y() <= s.Y() && d.grounded && above < kLeadingGroundDrop))
        {
            f = V3(f.X(), ground.X(), f.Z());
            farOnGround = true;
        }
    }
    // The directions point out of the piece at both ends: back towards the start at the first,
    // onwards at the second. AddLeadingSegment reads end 1 as the far end.
    return CreateSegmentCurve(builder, type, s, f, Neg(d.direction), Point(d.direction), d.startWidth, d.endWidth,
                              d.grounded, farOnGround, PathPartRef());
}

namespace
{
// The stub in the way of a failed join: the merge failure part, else the target, when it is a
// one-ended spline segment.
PathPartRef DanglingStub(const PathPartRef& failure, const PathPartRef& target)
{
    if (failure && AsSegment(failure.Get()) && failure->NumEnds() == 1)
        return failure;
    if (target && AsSegment(target.Get()) && target->NumEnds() == 1)
        return target;
    return PathPartRef();
}

// Ground within the height difference plus 3 of f, or false.
bool GroundBelow(const PathPartBuilder& builder, const fVector3& f, float heightDifference, float& ground)
{
    if (!builder.HasTerrain())
        return false;
    const float r = heightDifference + kPathGroundSearchHalfRange;
    fVector4 out;
    // The search runs both up and down from f, so the ground found may lie above it. `ground` is
    // written only on success.
    if (!builder.TerrainServices()->FindGroundInVerticalLocality(builder.TerrainEntity(), f, fVector4(r, r, r, r), out))
        return false;
    ground = out.X();
    return true;
}
} // namespace

float LeadingLookAhead(const PathEditContext& context)
{
    // Width 4 and length 10 give 8; width 4 and length 3 give max(2, 1) = 2.
    const float half = context.nWidth.X() * 0.5f;
    return context.bLengthFixed ? half : std::max(half, context.nLength.X() - half);
}

// The two checks at the top return false before `result` or `joinInfo` is touched. After them
// every path returns true, as a failed join falls through to the short piece.
bool AddLeadingSegment(const PathEditContext& context, PathEditResult& result, PathPartRef part, uint64_t end,
                       PathJoinInfo& joinInfo, bool noJoin, const JunctionHint* hint)
{
    if (!part || !part->IsValidEnd(end) || !context.changeList || !context.changeList->System())
        return false;
    if (!CanConnectWithPart(part, context.pathType, &end, PathPartRef(), nullptr))
        return false;
    PathSystem& system = *context.changeList->System();
    const PathPartBuilder& builder = system.Builder();
    PathChangeListRef list = context.changeList->CreateCopy(false);
    const fVector3 pos = Point(*part->EndPos(end));
    const fVector3 dir = Point(*part->EndDir(end));
    const float endWidth = part->EndWidth(end)->X();
    const bool endOnGround = part->EndOnGround(end);
    const float width = context.nWidth.X();
    auto oneEndedTile = [&](bool nearGround) {
        PathPartRef tile =
            CreateSegmentOneEndedTile(builder, context.pathType, pos, Neg(dir), endWidth, endOnGround, nearGround);
        list->AddPathPart(tile, true);
        result.SetHighlight(tile, Point(*tile->Centre()), dir);
        result.outputChangeList = list;
    };
    auto leading = [&](float slope) {
        LeadingSegmentDesc d;
        d.start = pos;
        d.direction = dir;
        d.slope = slope;
        // Width 2 gives length 4, width 6 gives 6. Over at least 4 metres a single one-metre
        // height step is a slope of 0.25 at most, well under the 0.58 limit.
        d.length = std::max(width, kLeadingSlopedMinLength);
        d.startWidth = endWidth;
        d.endWidth = width;
        d.grounded = endOnGround;
        return CreateLeadingSegment(builder, context.pathType, d);
    };

    if (context.nSlope.X() != 0.0f)
    {
        const PathPartRef sloped = leading(context.nSlope.X());
        const bool slopedOnGround = sloped && sloped->IsValidEnd(1) && sloped->EndOnGround(1);
        // Only a slope running from ground to ground falls through to the join search. If just the
        // far end lands, a one-ended tile replaces the sloped piece; if it stays in the air, the
        // sloped piece itself is added.
        if (!(slopedOnGround && endOnGround))
        {
            if (slopedOnGround)
            {
                // The start is off the ground in this branch, so oneEndedTile would pass false for
                // the first ground flag; this call passes true for both.
                PathPartRef tile =
                    CreateSegmentOneEndedTile(builder, context.pathType, pos, Neg(dir), endWidth, true, true);
                list->AddPathPart(tile, true);
                result.SetHighlight(tile, Point(*tile->Centre()), dir);
                result.bResetSlope = true;
            }
            else
            {
                list->AddPathPart(sloped, true);
                result.SetHighlightEnd(sloped, 1);
                // This repeats the slopedOnGround test, which is false in this branch, so the flag
                // is cleared.
                result.bResetSlope = sloped && sloped->IsValidEnd(1) && sloped->EndOnGround(1);
            }
            joinInfo.Set(part, end, PathPartRef(), 0);
            result.outputChangeList = list;
            return true;
        }
        // The slope had no effect on a grounded end: carry on as for a level start.
        result.bResetSlope = true;
    }

    const float lookAhead = LeadingLookAhead(context);
    const float step = context.bAngleSnapEnabled ? context.nAngleSnap.X() : 0.0f;
    const bool queue = context.pathType.bQueue;
    const PathPartRef target = noJoin ? PathPartRef()
                                      : FindPotentialJoinPart(*list, pos, dir, width, step, lookAhead, queue, part);
    if (target)
    {
        const PathEditContext onList(context, list);
        // Each attempt works on its own copy of the result, so a failed one leaves nothing behind.
        // The copy also carries a slope reset set above.
        PathEditResult joined = result;
        PathJoinInfo info;
        PathPartRef failure;
        bool done = TryToCreateAJunctionJoin(onList, joined, part, end, target, lookAhead, failure, info, hint);
        if (!done)
        {
            const PathPartRef stub = DanglingStub(failure, target);
            PathEditResult deletion = result;
            std::vector<PathPartRef> affected;
            if (stub && DeletePart(onList, deletion, stub, &affected) && deletion.outputChangeList)
            {
                PathPartRef next;
                // When the deleted stub was the target rather than the blocking part, a single
                // affected part is the next target. Otherwise the search runs again on the list
                // without the stub.
                if (affected.size() == 1 && stub.Get() != failure.Get())
                    next = affected[0];
                else
                    next = FindPotentialJoinPart(*deletion.outputChangeList, pos, dir, width, step, lookAhead, queue,
                                                 part);
                if (next)
                {
                    // The retry starts from the deletion's result, so a success keeps both the
                    // removal and the join. If it fails, both are dropped and the stub stays.
                    // There is no second retry.
                    PathEditResult retry = deletion;
                    PathJoinInfo retryInfo;
                    PathPartRef retryFailure;
                    if (TryToCreateAJunctionJoin(PathEditContext(context, deletion.outputChangeList), retry, part,
                                                 end, next, lookAhead, retryFailure, retryInfo, hint))
                    {
                        joined = retry;
                        info = retryInfo;
                        done = true;
                    }
                }
            }
        }
        if (done)
        {
            result = joined;
            joinInfo = info;
            // The join parts met take the material of the path joined to them.
            PathEditResult material = result;
            // The material update is optional: it runs on copies, and when it returns false the
            // finished join stands as it was.
            PathJoinInfo materialInfo = joinInfo;
            if (result.outputChangeList &&
                UpdateConnectedPartRenderInfo(PathEditContext(context, result.outputChangeList), material,
                                              joinInfo.joinFromPart, joinInfo.joinFromEnd, joinInfo.joinIntoPart,
                                              joinInfo.joinIntoEnd, materialInfo))
            {
                result = material;
                joinInfo = materialInfo;
            }
            return true;
        }
    }

    // The short piece one end-width ahead.
    joinInfo.Set(part, end, PathPartRef(), 0);
    const fVector3 f = Add(Mad(pos, dir, endWidth), V3(0.0f, context.nSlope.X() * context.nLength.X(), 0.0f));
    float ground = 0.0f;
    // Ground above f gives a negative difference and counts as near. With f at 5.0, ground at 4.7
    // is near and ground at 4.5 is not. The `&&` keeps `ground` from being read when the search
    // failed.
    const bool near = GroundBelow(builder, f, std::fabs(f.Y() - pos.Y()), ground) && f.Y() - ground < kLeadingGroundDrop;
    if (!endOnGround && near)
    {
        PathPartRef curve = CreateSegmentCurve(builder, context.pathType, pos, f, Neg(dir), dir, endWidth, width,
                                               false, true, PathPartRef());
        list->AddPathPart(curve, true);
        result.SetHighlightEnd(curve, 1);
        result.outputChangeList = list;
        return true;
    }
    if (endOnGround && !near)
    {
        const PathPartRef level = leading(0.0f);
        // This piece reaches further than f, so it can still land where the short one found no
        // near ground; then the tile is used instead.
        if (level && !(level->IsValidEnd(1) && level->EndOnGround(1)))
        {
            list->AddPathPart(level, true);
            result.SetHighlightEnd(level, 1);
            result.outputChangeList = list;
            return true;
        }
    }
    // What remains is a start and surroundings that agree (both on the ground or both off it), or
    // a level piece that landed or could not be built.
    oneEndedTile(near);
    return true;
}
} // namespace PathEdit
} // namespace Game::PathsLib

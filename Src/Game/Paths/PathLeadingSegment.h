// The leading segment: the first piece of path drawn out of a free end. `CreateLeadingSegment`
// builds the straight sloped piece (its far end on whole metres, dropped onto near ground);
// `AddLeadingSegment` decides what the first piece is: a sloped piece, a join into a part found
// ahead, or a short piece one end-width long. Caller's thread; lists are copied, never changed.
#pragma once

#include "Src/Game/Paths/PathEditRecords.h"
#include "Src/Game/Paths/PathJoins.h"

namespace Game::PathsLib
{
inline constexpr float kLeadingHeightStep = 1.0f;
inline constexpr float kLeadingMaxRise = 0.58f;
inline constexpr float kLeadingGroundDrop = 0.5f;
inline constexpr float kLeadingSlopedMinLength = 4.0f;

struct LeadingSegmentDesc
{
    fVector3 start;
    fVector3 direction;  // horizontal unit vector out of the end
    float slope = 0.0f;  // rise per metre
    float length = 0.0f;
    float startWidth = 0.0f;
    float endWidth = 0.0f;
    bool grounded = false;
};

namespace PathEdit
{
// The straight piece from the start along the direction: far end rounded to whole metres (one
// metre nearer the start when the rounded rise is steeper than 0.58), dropped onto the ground
// below it when it lies under the ground, or (grounded, not climbing) less than 0.5 above a ground
// that the slope 0.58 reaches.
PathPartRef CreateLeadingSegment(const PathPartBuilder& builder, const PathType& type, const LeadingSegmentDesc& desc);

// How far ahead of the end the join search aims: half the width with a fixed length, else the
// length less half the width (never less than half the width).
float LeadingLookAhead(const PathEditContext& context);

// The first piece at end `end` of `part`: false only when the context's path type may not attach
// there. `hint` is the junction the dragged path came from, or null.
bool AddLeadingSegment(const PathEditContext& context, PathEditResult& result, PathPartRef part, uint64_t end,
                       PathJoinInfo& joinInfo, bool noJoin, const JunctionHint* hint);
} // namespace PathEdit
} // namespace Game::PathsLib

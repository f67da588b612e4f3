// The crowd locomotion's per-frame pass: groups turn towards their motion, members stand in their
// formation slots on the ground and choose their base animations and turn one-shots. A member
// with a one-shot playing or queued holds its group's particle until the one-shot is over.
#include "Src/Game/Crowd/CrowdLocomotionBase.h"

#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Crowd/GroundTransforms.h"

#include "kestro/src/core/tasks/TaskScheduler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Game::Crowd
{
namespace
{
// Each frame runs in two phases. PlaceRows and PlaceGroup, possibly spread over several tasks,
// turn and place a group and its members and leave what they found in the group's m_pass entry.
// AnimateGroup then goes through the groups one after another, reads that entry and steps each
// member through its animation state: 0 standing or slow walk, 1 walk style, 2 look, 4 item walk.
// The Choose methods start the matching base animation. They draw from one shared random state and
// raise shared counts, so the second phase has to stay serial and must follow the first within the
// same frame.
constexpr float kWalkThreshold = 0.15f;
constexpr float kWalkHysteresis = 0.02f;
constexpr float kSlowWalkTop = 0.325f;
// Speeds from 0.325 up to 0.375 are neither slow nor fast. At 0.35 a member in state 0 gets the
// slow walk, while one already in state 1 keeps its walk style.
constexpr float kFastWalkFloor = 0.375f;
// A share of the remaining angle per second, not an angular speed: a step of 0.1 seconds covers
// 0.0175 of the angle still to turn.
constexpr float kGroupTurnRate = 0.175f;
constexpr float kMemberTurnRate = 2.9f;
// The cosine of 120 degrees. Members facing further than that from the wanted direction get a turn
// one-shot.
constexpr float kTurnCosine = -0.5f;
constexpr float kLookSeconds = 0.45f;
constexpr float kLookPause = 2.0f;

// Block entries of a gender and age block.
enum : uint32_t
{
    kEntryStand = 0,
    kEntrySlowWalk = 3,
    kEntryLookRight = 6,
    kEntryLookLeft = 7,
    kEntryTurnLeft = 8,
    kEntryTurnRight = 9,
    // Each item table takes 25 entries, five codes of the first carried slot by five of the
    // second, so the tables start 25 apart at 19, 44 and 69.
    kEntryItemTableC = 19,
    kEntryItemTableA = 44,
    kEntryItemTableB = 69,
    // Entry k is name k + 4 of the settings record.
    kEntryNameBias = 4,
};

// An integer in [low, high] from a draw in [0, 1) (low when high < low).
uint64_t AnimationRandomInt(float draw, uint32_t low, uint32_t high)
{
    if (high <= low)
        return low;
    const uint32_t span = high - low + 1;
    uint32_t k = uint32_t(draw * float(span));
    // With low 2, high 4 and a draw of 0.5 the span is 3, k is 1 and the result 3. The clamp
    // catches a product that rounds up to the span itself.
    return low + (k < span ? k : span - 1);
}

float ClampUnit(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// A carried-item code as a table index: nothing (255) and codes the tables have no row for read as 0.
uint32_t ItemIndex(uint8_t code) { return code <= 4 ? code : 0; }

float Dot3Rows(const fVector3& a, float x, float y, float z) { return a.X() * x + a.Y() * y + a.Z() * z; }
} // namespace

// Returns a reference, so the fallback for missing settings or an index past the record has to be
// static. Entry 8, for instance, reads name 12.
const SymbolHandle& CrowdLocomotionBase::BlockName(const CrowdGroupMember& m, uint32_t entry) const
{
    static const SymbolHandle s_noName;
    const uint32_t index = entry + kEntryNameBias;
    if (!m_settings || index >= CrowdLocomotionFormat::kNameCount)
        return s_noName;
    return m_settings->Record(m.gender, m.age).Name(index);
}

// State 0 is shared with the slow walk. The new playback factor, 0.9 to 1.1, varies the member's
// baked playback rate and its turning speed, so neighbours do not move in step.
void CrowdLocomotionBase::ChooseStand(CrowdGroupMember& m, float playback, float blend)
{
    m.animationState = 0;
    m.timer = 0.0f;
    if (m_animation && m.animationInstance != kNoAnimationInstance)
        m_animation->SetBaseAnimation(m.animationInstance, BlockName(m, kEntryStand), playback, false, blend, 1);
    ++m_counts.stand;
    m.playbackFactor = 0.9f + 0.2f * RandomDraw();
}

// Leaves the member in state 0 as standing does, so a later speed-up to the fast range goes
// through case 0 of AnimateGroup. The playback is fixed at 1 instead of following the speed.
void CrowdLocomotionBase::ChooseSlowWalk(CrowdGroupMember& m, float blend)
{
    m.animationState = 0;
    m.timer = 0.0f;
    if (m_animation && m.animationInstance != kNoAnimationInstance)
        m_animation->SetBaseAnimation(m.animationInstance, BlockName(m, kEntrySlowWalk), 1.0f, false, blend, 1);
    ++m_counts.slowWalk;
    m.playbackFactor = 0.9f + 0.2f * RandomDraw();
}

// Enters state 2 and restarts both clocks: the timer measures how long the look lasts, lookWait
// the pause before the next one.
void CrowdLocomotionBase::ChooseLook(CrowdGroupMember& m, uint32_t side, float playback, float blend)
{
    m.animationState = 2;
    m.lookWait = 0.0f;
    m.timer = 0.0f;
    // Sides use the column numbers, 0 for right and 2 for left. Another value still enters state 2
    // but leaves the base animation as it is.
    if (side != 0 && side != 2)
        return;
    if (m_animation && m.animationInstance != kNoAnimationInstance)
        m_animation->SetBaseAnimation(m.animationInstance, BlockName(m, side == 0 ? kEntryLookRight : kEntryLookLeft),
                                      playback, false, blend, 1);
    ++m_counts.look;
}

// Picks a need walk if some need is pressing and the draws settle on one, otherwise one of the
// weighted variations of the member's gender and age. The caller sets the animation state and
// timer beforehand, as this method changes neither.
void CrowdLocomotionBase::ChooseWalkStyle(CrowdGroupMember& m, float playback, bool defer)
{
    // Without a settings resource nothing is pressing: there are no thresholds to compare with.
    float needs[6] = {};
    const bool haveNeeds = m_settings && m_settings->Loaded() && m_world && m_world->GuestNeeds(m.guest, needs);
    const float* tuning = m_settings ? m_settings->NeedValues() : nullptr;
    bool pressing[6] = {};
    bool anyPressing = false;
    float sum = 0.0f;
    // A need presses when its value has dropped below its threshold. The tuning holds six
    // thresholds followed by the six weights in the same order.
    for (int i = 0; i < 6 && haveNeeds; ++i)
        if (tuning[i] > needs[i])
        {
            pressing[i] = true;
            anyPressing = true;
            sum += tuning[6 + i];
        }

    int32_t kind = 0;
    if (anyPressing)
    {
        // One draw serves both tests. Kind 6 has a chance of 0.15 and kind 2 the next 0.15; a
        // member already on kind 6 skips the first test, so kind 2 then covers the whole 0.3.
        const float r = RandomDraw();
        if (m.needKind != 6 && r < 0.15f)
            kind = 6;
        else if (m.needKind != 2 && r < 0.3f)
            kind = 2;
        else
        {
            // A pressing need whose walk the member already walks is passed over.
            const float e = RandomDraw() * sum;
            float total = 0.0f;
            for (int i = 0; i < 6; ++i)
            {
                if (!pressing[i])
                    continue;
                // With weights 1 and 3 the sum is 4, and a draw of 0.5 gives e = 2: the first need
                // reaches only 1, the second reaches 4 and is taken. The weight of a passed-over
                // need still counts towards the total. If nothing after it qualifies, kind stays 0
                // and an ordinary variation is chosen.
                const float w = tuning[6 + i];
                if (total + w > e && kNeedKinds[i] != m.needKind)
                {
                    kind = kNeedKinds[i];
                    break;
                }
                total += w;
            }
        }
    }

    const bool haveInstance = m_animation && m.animationInstance != kNoAnimationInstance;
    // Paired with the release further down. An early return between the two would leave the hold
    // in place.
    if (m_world)
        m_world->HoldAssetPackage(m.visuals, true);
    if (kind != 0)
    {
        uint8_t unused = 1;
        static const SymbolHandle s_noName;
        const SymbolHandle* name =
            m_settings ? m_settings->GetLocomotionName(m.gender, m.age, uint32_t(kind), unused, &m_loopCountRandom)
                       : &s_noName;
        // The loop counts of the need walks (one for kind 2, two to four otherwise), drawn here.
        m.loopsToPlay = kind == 2 ? 1 : AnimationRandomInt(RandomDraw(), 2, 4);
        if (haveInstance)
            m_animation->SetBaseAnimation(m.animationInstance, *name, playback, defer, 0.3f, 1);
        ++m_counts.walkStyle;
    }
    else if (m_settings && m.gender <= 1 && m.age <= 2 && !m_settings->Record(m.gender, m.age).namedElements.empty())
    {
        // Weighted variations; the one chosen last counts with weight 0, so a walk rarely repeats.
        const auto& variations = m_settings->Record(m.gender, m.age).namedElements;
        const float r = RandomDraw();
        float total = 0.0f;
        // The fallback when the draw lies beyond the summed weights, which can happen because the
        // last choice counts as 0. In that case the final variation is taken, even if it was also
        // the last one played.
        uint32_t pick = uint32_t(variations.size() - 1);
        for (uint32_t i = 0; i < variations.size(); ++i)
        {
            const uint8_t* e = variations[i].element;
            float w = 0.0f;
            // The element is raw bytes, so the float at offset 8 is copied out instead of being
            // read through a cast pointer.
            if (e && i != m.lastVariation)
                std::memcpy(&w, e + 8, sizeof(w));
            total += w;
            // With weights 0.5, 0.3 and 0.2, variation 1 played last and a draw of 0.6, the totals
            // run 0.5, 0.5, 0.7 and variation 2 is picked.
            if (!(r > total))
            {
                pick = i;
                break;
            }
        }
        const uint8_t* e = variations[pick].element;
        // Bytes 12 and 13 bound the loop count, both ends included. A variation without an element
        // plays one loop.
        const uint32_t low = e ? e[12] : 1, high = e ? e[13] : 1;
        m.loopsToPlay = AnimationRandomInt(RandomDraw(), low, high);
        // needKind still holds the previous walk's kind here. The change is deferred only when
        // that walk was an ordinary one; after a need walk it is not.
        if (haveInstance)
            m_animation->SetBaseAnimation(m.animationInstance, variations[pick].name, playback, m.needKind == 0 && defer,
                                          0.3f, 1);
        m.lastVariation = uint8_t(pick);
        ++m_counts.walkStyle;
    }
    if (m_world)
        m_world->HoldAssetPackage(m.visuals, false);
    // Stored last because the choices above compare against the old kind. CountMembersByKind reads
    // it too.
    m.needKind = kind;
    m.playbackFactor = 0.9f + 0.2f * RandomDraw();
}

// Like ChooseWalkStyle, this leaves state and timer to the caller. About half the calls use table
// C for one to three loops, the others table A or B for a single loop.
void CrowdLocomotionBase::ChooseItemWalk(CrowdGroupMember& m, float playback, bool defer, float blend)
{
    if (m_world)
        m_world->HoldAssetPackage(m.visuals, true);
    uint32_t table = kEntryItemTableC;
    if (RandomDraw() > 0.5f)
    {
        // Table A goes with the first slot and B with the second. With both slots filled a further
        // draw decides; with only one filled no draw is spent.
        table = m.carried[0] != 255 && (m.carried[1] == 255 || RandomDraw() < 0.5f) ? kEntryItemTableA
                                                                                          : kEntryItemTableB;
        m.loopsToPlay = 1;
    }
    else
        m.loopsToPlay = AnimationRandomInt(RandomDraw(), 1, 3);
    // Carrying code 2 in the first slot and nothing in the second gives 2 * 5 + 0 = 10, hence
    // entry 29 in table C or 54 in table A.
    const uint32_t entry = table + ItemIndex(m.carried[0]) * 5 + ItemIndex(m.carried[1]);
    if (m_animation && m.animationInstance != kNoAnimationInstance)
        m_animation->SetBaseAnimation(m.animationInstance, BlockName(m, entry), playback, defer, blend, 1);
    ++m_counts.itemWalk;
    if (m_world)
        m_world->HoldAssetPackage(m.visuals, false);
    m.playbackFactor = 0.9f + 0.2f * RandomDraw();
}

// Calls run over all rows, in one go or cut into ranges that do not overlap. With ranges, run may
// execute on several tasks at once and must write only to what belongs to its own rows.
void CrowdLocomotionBase::ForEachRowRun(uint32_t rows, bool concurrent, float dt, RowRun run)
{
    constexpr uint32_t kRowsPerTask = 256, kMaxTasks = 16;
    if (rows < 2 * kRowsPerTask || !concurrent || !TaskScheduler::CurrentTaskFiber())
    {
        run(*this, 0, rows, dt);
        return;
    }
    // 600 rows make 3 tasks. From 4096 rows on the count stays at 16 and the ranges grow instead.
    const uint32_t tasks = std::min(kMaxTasks, (rows + kRowsPerTask - 1) / kRowsPerTask);
    struct Run
    {
        CrowdLocomotionBase* self;
        RowRun run;
        uint32_t begin, end;
        float dt;
    };
    // Both arrays live on this stack and the tasks point into them, which works because the batch
    // is waited for before returning.
    Run runs[kMaxTasks];
    TaskRecord records[kMaxTasks];
    for (uint32_t t = 0; t < tasks; ++t)
    {
        // Neighbouring ranges share their boundary, so no row is skipped or run twice: 600 rows
        // over 3 tasks give 0-200, 200-400 and 400-600. The product is taken in 64 bits so that it
        // cannot overflow.
        runs[t] = {this, run, uint32_t(uint64_t(rows) * t / tasks), uint32_t(uint64_t(rows) * (t + 1) / tasks), dt};
        records[t].function = [](void* data) {
            const Run& r = *static_cast<const Run*>(data);
            r.run(*r.self, r.begin, r.end, r.dt);
        };
        records[t].userData = &runs[t];
        records[t].name = "CrowdLocomotion::Rows";
    }
    TaskScheduler::RunBatchAndWait(records, tasks);
}

void CrowdLocomotionBase::UpdateAnimation(float dt)
{
    // Each group reaches its own and its members' transforms through the indices their records
    // keep, and its members' animation statuses with one read.
    const uint32_t rows = m_groups.Count();
    // Sized before the tasks start, since they write their entries in place and a resize under
    // them would move the storage. It never shrinks here.
    if (m_pass.size() < rows)
        m_pass.resize(rows);
    // Both links must allow use from several tasks at once; an absent link puts up no objection.
    const bool concurrent = (!m_world || m_world->ConcurrentLocalWrites()) && (!m_animation || m_animation->ConcurrentReads());
    ForEachRowRun(rows, concurrent, dt,
                  [](CrowdLocomotionBase& self, uint32_t begin, uint32_t end, float step) { self.PlaceRows(begin, end, step); });
    // A group without members is skipped, which leaves its hold flag untouched.
    for (uint32_t row = 0; row < rows; ++row)
        if (MemberCount(row) != 0)
            AnimateGroup(row, dt);
}

void CrowdLocomotionBase::PlaceRows(uint32_t begin, uint32_t end, float dt)
{
    // The statuses of a few rows' members are read at once, then the rows placed.
    constexpr uint32_t kRowsPerRead = 16;
    uint32_t instances[kRowsPerRead * kMaxGroupMembers];
    CrowdAnimationStatus statuses[kRowsPerRead * kMaxGroupMembers];
    for (uint32_t from = begin; from < end; from += kRowsPerRead)
    {
        const uint32_t to = std::min(end, from + kRowsPerRead);
        uint32_t count = 0;
        // Statuses are packed without gaps in row and member order, and the placing loop below has
        // to walk the same order. Rows with 3, 0 and 2 members use entries 0-2 and 3-4.
        for (uint32_t row = from; row < to; ++row)
            for (uint32_t k = 0, n = MemberCount(row); k < n; ++k)
                instances[count++] = m_animation ? Member(FirstSlot(row) + k).animationInstance : kNoAnimationInstance;
        if (m_animation && count)
            m_animation->Statuses(instances, count, statuses);
        else
            for (uint32_t i = 0; i < count; ++i)
                statuses[i] = CrowdAnimationStatus{};
        uint32_t at = 0;
        for (uint32_t row = from; row < to; ++row)
            if (const uint32_t n = MemberCount(row))
            {
                PlaceGroup(row, dt, statuses + at);
                at += n;
            }
    }
}

// Turns the group, writes its transform, then places its members relative to it. Everything
// AnimateGroup needs later goes into the pass entry, so the statuses are not read twice.
void CrowdLocomotionBase::PlaceGroup(uint32_t row, float dt, const CrowdAnimationStatus* statuses)
{
    CrowdGroupLocomotion& g = GroupRecord(row);
    const EntityID group = m_groups.EntityAt(row);
    const bool near = g.distant == 0;

    // The wanted direction is that of the velocity. A group at rest has none, so its current
    // heading is used and nothing turns; this also avoids dividing by zero.
    float v[2] = {g.heading[0], g.heading[1]};
    const float speed = std::sqrt(g.velocity[0] * g.velocity[0] + g.velocity[1] * g.velocity[1]);
    if (speed > 0.0f)
    {
        v[0] = g.velocity[0] / speed;
        v[1] = g.velocity[1] / speed;
    }
    // Near groups turn gradually and are normalised again to stop rounding from building up.
    // Distant ones take the new direction at once.
    if (near)
    {
        float h[2];
        Slerp2D(g.heading, v, kGroupTurnRate * dt, h);
        const float len = std::sqrt(h[0] * h[0] + h[1] * h[1]);
        if (len > 0.0f)
        {
            g.heading[0] = h[0] / len;
            g.heading[1] = h[1] / len;
        }
    }
    else
    {
        g.heading[0] = v[0];
        g.heading[1] = v[1];
    }

    fRotation groupRotation;
    fRotation::FromForwardAndUp(groupRotation, fVector3(g.heading[0], 0.0f, g.heading[1]), fVector3(0.0f, 1.0f, 0.0f));
    fQuaternion groupQ;
    fQuaternion::FromRotation(groupQ, groupRotation);
    fTransformQ groupWorld{groupQ, fVector3(g.position[0], g.position[1], g.position[2])};
    if (m_world)
    {
        // The result is written as a local transform and read back in world space, because the
        // members' maths below needs the world frame. A distant group places no members and skips
        // the read.
        m_world->SetLocalTransformAt(group, g.transformIndex, groupWorld);
        bool found = false;
        if (near)
            m_world->WorldTransforms(&group, &g.transformIndex, 1, &groupWorld, &found);
    }
    fTransform worldFrame;
    fTransform::FromTransformQ(groupWorld, worldFrame);

    // The looker of the target's side: the front-most member of that side's column.
    const uint32_t first = FirstSlot(row);
    const uint32_t n = MemberCount(row);
    GroupPass& pass = m_pass[row];
    // Without a looker the slot stays kNoSlot, which matches no member in AnimateGroup.
    uint32_t looker = kNoSlot, lookSide = 0;
    if (g.crowdState == 1)
    {
        const float tx = g.target[0], ty = -g.position[1], tz = g.target[1];
        const bool right = Dot3Rows(groupRotation.R, tx, ty, tz) > 0.0f;
        const uint8_t column = right ? 0 : 2;
        lookSide = right ? 0 : 2;
        looker = first;
        uint8_t chosenRow = Member(first).row;
        for (uint32_t k = 0; k < n; ++k)
        {
            const CrowdGroupMember& m = Member(first + k);
            if (m.column != column)
                continue;
            // Row 0 is the front, so nothing later in the list can beat it.
            if (m.row == 0)
            {
                looker = first + k;
                break;
            }
            if ((m.row == 1 || m.row == 2) && chosenRow == 2)
            {
                looker = first + k;
                chosenRow = m.row;
            }
        }
    }

    pass.looker = looker;
    pass.lookSide = lookSide;

    for (uint32_t k = 0; k < n; ++k)
    {
        CrowdGroupMember& m = Member(first + k);
        MemberPass& p = pass.members[k];
        p.haveInstance = m_animation && m.animationInstance != kNoAnimationInstance;
        p.status = p.haveInstance ? statuses[k] : CrowdAnimationStatus{};
        const CrowdAnimationStatus& status = p.status;
        const bool oneShot = status.oneShotPlaying;
        const bool queued = status.queuedOneShots != 0;
        const bool oneShotBefore = m.oneShotLastFrame != 0;
        // Remembered for distant groups as well, so the end of a one-shot can be told by comparing
        // two passes.
        m.oneShotLastFrame = oneShot ? 1 : 0;

        bool needTurn = false, turnRight = false;
        if (near && m_world)
        {
            fTransformQ local{fQuaternion::Identity(), fVector3(m.offset[0], 0.0f, m.offset[1])};
            // Until the member is on the ground it stands in its slot at the group's height and
            // keeps its present orientation.
            if (!m.onGround)
            {
                fTransformQ old;
                if (m_world->LocalTransformAt(m.guest, m.guestTransformIndex, old))
                    local.orientation = old.orientation;
            }
            else
            {
                // While a one-shot plays, the heading stays where the turn began. Once it is over
                // with none queued, the heading takes the wanted direction; otherwise the member
                // would swing back to its old facing.
                if (oneShotBefore && !oneShot && !queued)
                {
                    m.heading[0] = v[0];
                    m.heading[1] = v[1];
                }
                if (m.heading[0] * v[0] + m.heading[1] * v[1] < kTurnCosine)
                {
                    needTurn = true;
                    // Facing (0, 1) and wanting (0.6, -0.8), the dot product is -0.8 and this
                    // difference is 0.6, so the member turns right.
                    turnRight = v[0] * m.heading[1] - m.heading[0] * v[1] > 0.0f;
                }
                // The front row turns faster than the rows behind. With factor 1 and a step of 0.1
                // seconds, row 0 covers 0.435 of the angle, row 1 0.29 and row 2 0.145. The clamp
                // below keeps a long step from turning past the target.
                float rate = m.playbackFactor * (m.row == 0 ? 1.5f : (m.row == 2 ? 0.5f : 1.0f));
                float shown[2];
                if (!oneShot)
                {
                    float h[2];
                    Slerp2D(m.heading, v, ClampUnit(kMemberTurnRate * dt * rate), h);
                    m.heading[0] = h[0];
                    m.heading[1] = h[1];
                    shown[0] = h[0];
                    shown[1] = h[1];
                }
                else
                    Slerp2D(m.heading, v, status.oneShotProportion, shown);
                // Into the group's frame: the group's world rows are orthonormal.
                const float lx = Dot3Rows(worldFrame.R, shown[0], 0.0f, shown[1]);
                const float lz = Dot3Rows(worldFrame.F, shown[0], 0.0f, shown[1]);
                local.orientation = YawFacing(lx, lz);
                // For an upright group only the middle term counts: ground at 2.5 under a group at
                // 2.0 puts the member at local height 0.5.
                const float y = Dot3Rows(worldFrame.U, -groupWorld.position.X(), m.groundHeight - groupWorld.position.Y(),
                                         -groupWorld.position.Z());
                local.position = fVector3(m.offset[0], y, m.offset[1]);
            }
            m_world->SetLocalTransformAt(m.guest, m.guestTransformIndex, local);
        }

        p.needTurn = needTurn;
        p.turnRight = turnRight;
    }
}

// Compares squared speeds throughout, so every threshold is squared too. Conditions on the
// member's state are checked against the state it entered the pass with.
void CrowdLocomotionBase::AnimateGroup(uint32_t row, float dt)
{
    CrowdGroupLocomotion& g = GroupRecord(row);
    const GroupPass& pass = m_pass[row];
    const uint32_t looker = pass.looker, lookSide = pass.lookSide;
    const float s2 = g.speedSquared;
    const float up = kWalkThreshold + kWalkHysteresis, down = kWalkThreshold - kWalkHysteresis;
    const bool moving = s2 >= up * up;
    const bool still = s2 <= down * down;
    const bool slow = s2 > down * down && s2 < kSlowWalkTop * kSlowWalkTop;
    const bool fast = s2 >= kFastWalkFloor * kFastWalkFloor;
    const uint32_t first = FirstSlot(row);
    const uint32_t n = MemberCount(row);
    uint8_t hold = 0;
    for (uint32_t k = 0; k < n; ++k)
    {
        CrowdGroupMember& m = Member(first + k);
        const MemberPass& p = pass.members[k];
        const bool haveInstance = p.haveInstance;
        const CrowdAnimationStatus& status = p.status;
        const bool oneShot = status.oneShotPlaying;
        const bool queued = status.queuedOneShots != 0;
        const bool needTurn = p.needTurn, turnRight = p.turnRight;
        float scale = 1.0f;
        // Playback follows the squared speed: 1.2 gives 1, 0.6 gives 0.25, and 0.4 would give 0.11
        // and is raised to 0.175. State 0 and members about to turn keep 1.
        if (m.animationState != 0 && !needTurn)
        {
            scale = s2 / 1.44f;
            scale = scale < 0.175f ? 0.175f : (scale > 2.88f ? 2.88f : scale);
        }
        // Tested before needTurn, or a member still facing away would queue another turn in every
        // pass. Skipping the rest also stops its timer and lookWait for as long as the one-shot
        // lasts.
        if (oneShot || queued)
        {
            hold = 1;
            continue;
        }
        // The hold flag is not raised here; it follows in a later pass, once the status reports
        // the one-shot as queued or playing.
        if (needTurn)
        {
            if (haveInstance)
                m_animation->QueueOneShotAnimation(m.animationInstance,
                                                   BlockName(m, turnRight ? kEntryTurnRight : kEntryTurnLeft),
                                                   0.7f + 0.6f * RandomDraw(), false, 0.25f);
            ++m_counts.turns;
            continue;
        }
        if (m_animation && m.bakedInstance != kNoAnimationInstance)
            m_animation->SetBakedPlaybackRate(m.bakedInstance, scale * m.playbackFactor);
        if (m.animationState != 2)
            m.lookWait += dt;

        const bool items = m.carried[0] != 255 || m.carried[1] != 255;
        // A base change still pending means the next walk has already been chosen, so it must not
        // be replaced. Without an instance the loops never count as done.
        const bool loopsDone = haveInstance && !status.pendingBaseChange && status.completedLoops >= m.loopsToPlay;
        switch (m.animationState)
        {
        case 0:
            if (!moving)
                break;
            // The scale passed on from this state is 1, as it was worked out before the state
            // changed. The speed-based rate takes over in the next pass.
            if (!fast)
                ChooseSlowWalk(m, 0.3f);
            else if (!items)
            {
                m.animationState = 1;
                m.timer = 0.0f;
                ChooseWalkStyle(m, scale, false);
            }
            else
            {
                m.animationState = 4;
                m.timer = 0.0f;
                ChooseItemWalk(m, scale, false, 0.6f);
            }
            break;
        case 1:
            // Items come first, so picking something up ends a walk style without waiting for its
            // loops. The speed tests at the end cover the whole range: from 0.325 up, between 0.13
            // and 0.325, and 0.13 or less.
            if (items)
            {
                m.animationState = 4;
                m.timer = 0.0f;
                ChooseItemWalk(m, scale, false, 0.3f);
            }
            else if (looker == first + k && m.lookWait > kLookPause)
                ChooseLook(m, lookSide, scale, 0.3f);
            else if (s2 >= kSlowWalkTop * kSlowWalkTop)
            {
                if (loopsDone)
                    ChooseWalkStyle(m, scale, true);
            }
            else if (slow)
                ChooseSlowWalk(m, 0.3f);
            else if (still)
                ChooseStand(m, scale, 0.3f);
            break;
        case 2:
            // ChooseLook sets the timer to 0, so the look runs until more than 0.45 seconds have
            // been added.
            if (m.timer <= kLookSeconds)
                break;
            m.lookWait = 0.0f;
            // Carried items are not considered here. A member holding some starts a walk style and
            // is moved to the item walk by case 1 in the next pass.
            if (moving && !slow)
            {
                m.animationState = 1;
                m.timer = 0.0f;
                ChooseWalkStyle(m, scale, false);
            }
            else if (slow)
                ChooseSlowWalk(m, 0.3f);
            else
                ChooseStand(m, scale, 0.3f);
            break;
        case 4:
            // Stopping is tested against 0.17 here, not against the lower 0.13 that case 1 uses.
            if (!moving)
                ChooseStand(m, scale, 0.3f);
            else if (!items && slow)
                ChooseSlowWalk(m, 0.3f);
            else if (!items)
            {
                m.animationState = 1;
                m.timer = 0.0f;
                ChooseWalkStyle(m, scale, false);
            }
            else if (slow)
                ChooseSlowWalk(m, 0.6f);
            else if (loopsDone)
                ChooseItemWalk(m, scale, true, 0.3f);
            break;
        default:
            break;
        }
        m.timer += dt;
    }
    // Worked out afresh in each pass: a single member with a one-shot is enough to hold the group,
    // and the flag drops once none has one.
    g.hold = hold;
}
} // namespace Game::Crowd

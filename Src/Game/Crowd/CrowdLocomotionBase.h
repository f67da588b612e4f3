// Guest groups walking as crowd particles: a row per group entity with its motion, and a member
// record per guest in one pool where each group's members take consecutive slots. Invariant: a
// row's first slot is 0xFFFFFFFF exactly when its member count is 0, and the guest map holds
// exactly the guests of live member records.
#pragma once

#include "Src/Game/Crowd/CrowdLocomotionFaces.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fSoAPool.h"
#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/time/fRandom.h"

#include <cstdint>
#include <set>
#include <vector>

namespace Game::Crowd
{
class CrowdLocomotionSettings;

struct CrowdGroupLocomotion
{
    uint8_t specKind = 0;
    int32_t crowdState = 0;
    float target[2] = {0.0f, 0.0f};
    float speedSquared = 0.0f;
    uint32_t transformIndex = 0xFFFFFFFFu;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float velocity[2] = {0.0f, 0.0f};
    float heading[2] = {0.0f, 1.0f};
    float placementHeading[2] = {0.0f, 1.0f};
    uint8_t distant = 0;
    uint8_t hold = 0;
    uint8_t reserved[6] = {};
};
static_assert(sizeof(CrowdGroupLocomotion) == 68 && alignof(CrowdGroupLocomotion) == 4, "the group record is 68 bytes");

struct CrowdGroupMember
{
    uint8_t gender = 0;
    uint8_t age = 0;
    uint8_t row = 1;     ///< 0 front, 1 middle, 2 back
    uint8_t column = 1;  ///< 0 left, 1 centre, 2 right
    uint64_t loopsToPlay = 1;
    EntityID guest = 0;
    EntityID visuals = 0;
    uint32_t guestTransformIndex = 0xFFFFFFFFu;
    uint32_t animationInstance = kNoAnimationInstance;
    uint32_t bakedInstance = kNoAnimationInstance;
    uint32_t animationState = 0;
    float lookWait = 0.0f;  ///< [s] since the last look began
    float heading[2] = {0.0f, 1.0f};
    float offset[2] = {0.0f, 0.0f};  ///< formation place relative to the group entity [m]
    float groundHeight = 0.0f;
    uint8_t onGround = 0;
    uint8_t lastVariation = 0;
    float timer = 0.0f;  ///< [s] since the current animation was chosen
    float playbackFactor = 1.0f;
    int32_t needKind = 0;
    uint8_t oneShotLastFrame = 0;
    uint8_t carried[2] = {255, 255};
    uint8_t reserved[13] = {};
};
static_assert(sizeof(CrowdGroupMember) == 104 && alignof(CrowdGroupMember) == 8, "the member record is 104 bytes");

// Where a group stands: the placement heading and heading (x, z), the world position, and the
// unplaced flag (1: a group that has no row, or a new one).
struct CrowdPlacement
{
    float placementHeading[2] = {0.0f, 1.0f};
    float heading[2] = {0.0f, 1.0f};
    float position[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    uint8_t unplaced = 1;
};

// A change of a guest's carried items: slot 0 or 1 and the item kind (255 nothing).
struct CrowdInventoryChange
{
    EntityID guest = 0;
    uint32_t slot = 0;
    uint8_t item = 255;
};

// Calls made this run, by kind (the park log's crowd line).
struct CrowdAnimationCounts
{
    uint64_t stand = 0, slowWalk = 0, walkStyle = 0, look = 0, itemWalk = 0, turns = 0;
};

class CrowdLocomotionBase
{
public:
    static constexpr uint32_t kPoolCapacity = 106496;
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    static constexpr uint32_t kMaxGroupMembers = 9;

    CrowdLocomotionBase();
    virtual ~CrowdLocomotionBase();
    CrowdLocomotionBase(const CrowdLocomotionBase&) = delete;
    CrowdLocomotionBase& operator=(const CrowdLocomotionBase&) = delete;

    // The faces stay owned by the caller; any may be null (the settings too: no templates, no
    // pressing needs, no animation names).
    void SetFaces(CrowdLocomotionWorld* world, CrowdAnimationFace* animation, const CrowdLocomotionSettings* settings)
    {
        m_world = world;
        m_animation = animation;
        m_settings = settings;
    }

    virtual bool AddGroup(EntityID group, uint8_t specKind);
    virtual void RemoveGroups(const EntityID* groups, uint64_t count);
    virtual void Synchronise() {}
    // Creates the members (the base ignores the placement); false when the group has no row.
    virtual bool SetMembers(EntityID group, const EntityID* guests, uint32_t count, const CrowdPlacement& placement);
    bool CreateMembers(EntityID group, const EntityID* guests, uint32_t count);
    // False, changing nothing, for a group without a row, without members or with more than nine.
    bool RemoveMember(EntityID group, EntityID guest);
    bool RemoveAllMembers(EntityID group);
    CrowdPlacement GetPlacement(EntityID group) const;

    void CountMembersByKind(EntityID group, uint8_t out[8]) const;
    void CountMembersByGenderAndAge(EntityID group, uint8_t out[6]) const;
    std::set<EntityID> CollectMemberVisuals(EntityID group) const;
    std::set<EntityID> CollectMemberGuests(EntityID group) const;
    void ApplyInventoryChanges(const CrowdInventoryChange* changes, uint64_t count);

    // The per-frame animation pass over every group with members: the groups and their members are
    // placed (on the workers when the faces allow), then their animations chosen in row order.
    void UpdateAnimation(float dt);

    // Rows and members, for the managers, the park log and tests.
    uint32_t GroupCount() const { return m_groups.Count(); }
    int32_t FindGroupRow(EntityID group) const { return m_groups.FindRow(group); }
    EntityID GroupAt(uint32_t row) const { return m_groups.EntityAt(row); }
    CrowdGroupLocomotion& GroupRecord(uint32_t row) const { return m_groups.ColumnAs<CrowdGroupLocomotion>(2)[row]; }
    int32_t& ActivityCode(uint32_t row) const { return m_groups.ColumnAs<int32_t>(1)[row]; }
    uint32_t FirstSlot(uint32_t row) const { return m_groups.ColumnAs<uint32_t>(3)[row]; }
    uint8_t MemberCount(uint32_t row) const { return m_groups.ColumnAs<uint8_t>(4)[row]; }
    CrowdGroupMember& Member(uint32_t slot) const { return m_members.StreamAs<CrowdGroupMember>(0)[slot]; }
    const fSoAFreeListPool& MemberPool() const { return m_members; }
    // The group of a guest; 0 for a guest in none.
    EntityID GroupOfGuest(EntityID guest) const;
    uint64_t MemberTotal() const { return m_guestGroups.Size(); }
    const CrowdAnimationCounts& AnimationCounts() const { return m_counts; }

    // The locomotion's own xorshift state (1 at start): its draws all come from the crowd task, so
    // a run's walks repeat whatever the other tasks draw meanwhile.
    void SetRandomState(uint32_t state) { m_random = state ? state : 1; }
    float RandomDraw();

    // Need index 0..5 to need animation kind.
    static constexpr int32_t kNeedKinds[6] = {4, 5, 2, 2, 3, 1};

protected:
    // The animation choices (the member's state, timer and playback factor change as they say).
    void ChooseStand(CrowdGroupMember& m, float playback, float blend);
    void ChooseSlowWalk(CrowdGroupMember& m, float blend);
    void ChooseLook(CrowdGroupMember& m, uint32_t side, float playback, float blend);
    void ChooseWalkStyle(CrowdGroupMember& m, float playback, bool defer);
    void ChooseItemWalk(CrowdGroupMember& m, float playback, bool defer, float blend);
    // The name at block entry k of the member's gender and age; the empty name past the block.
    const SymbolHandle& BlockName(const CrowdGroupMember& m, uint32_t entry) const;
    // Runs `run` over the rows [0, rows) in runs of rows: on a task fiber, with `concurrent` and
    // enough rows, the runs go to the workers while this fiber waits; otherwise one run of every
    // row runs here.
    using RowRun = void (*)(CrowdLocomotionBase& self, uint32_t begin, uint32_t end, float dt);
    void ForEachRowRun(uint32_t rows, bool concurrent, float dt, RowRun run);

    CrowdLocomotionWorld* m_world = nullptr;
    CrowdAnimationFace* m_animation = nullptr;
    const CrowdLocomotionSettings* m_settings = nullptr;

private:
    struct GroupLayout final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return 5; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override;
    };
    struct MemberLayout final : fSoALayout
    {
        uint16_t StreamCount() const override { return 1; }
        void StreamElement(uint16_t, uint16_t* size, uint16_t* alignment) const override
        {
            *size = sizeof(CrowdGroupMember);
            *alignment = alignof(CrowdGroupMember);
        }
    };
    // What a group's placing hands its animation choice: per member, the animation status read
    // and the turn it found; per group, the looker. Kept for every row between the two halves.
    struct MemberPass
    {
        CrowdAnimationStatus status;
        bool haveInstance = false;
        bool needTurn = false;
        bool turnRight = false;
    };
    struct GroupPass
    {
        uint32_t looker = kNoSlot;
        uint32_t lookSide = 0;
        MemberPass members[kMaxGroupMembers];
    };
    // The first half of the pass for rows [begin, end): the group's heading and transform, its
    // members' statuses, headings and transforms. Each row writes only its own records and
    // transforms and reads only its own members' animations.
    void PlaceRows(uint32_t begin, uint32_t end, float dt);
    void PlaceGroup(uint32_t row, float dt, const CrowdAnimationStatus* statuses);
    // The second half for one row: the members' animation choices, one-shots and the group's hold;
    // the draws come from the locomotion's own sequences, so the rows run in order.
    void AnimateGroup(uint32_t row, float dt);

    GroupLayout m_groupLayout;
    MemberLayout m_memberLayout;
    ComponentDataTable m_groups;
    fSoAFreeListPool m_members;
    fHashMap<EntityID, EntityID> m_guestGroups;
    CrowdAnimationCounts m_counts;
    std::vector<GroupPass> m_pass;
    uint32_t m_random = 1;
    // The settings' draws of how many loops a walk plays: the crowd's pass runs beside the ride
    // scripts and other tasks that draw from the process's generator, so its draws come from its
    // own sequence, or every other system's draws would follow which worker got there first.
    fRandomState m_loopCountRandom;
};
} // namespace Game::Crowd

// A run of consecutive sections of one holder, entered each through one end, walked through the
// joined end records; and the rebuilt copies of a run with modified join points or flags. A
// selection must not be made while another thread changes the states of its holder's sections.
#pragma once

#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/Track/TrackSections.h"

#include <cstdint>
#include <vector>

namespace Game::TrackLib
{
class TrackSelectionModifier
{
public:
    virtual void ModifyJoinPoint(JoinPointData& point, const TrackSectionBase& section, int64_t joinIndex) = 0;
    virtual void ModifyFlags(uint32_t& flags, const TrackSectionBase& section) = 0;

protected:
    ~TrackSelectionModifier() = default;
};

class TrackSelection final : public fRefCounted
{
public:
    struct Item
    {
        TrackSectionBaseRef section;
        int64_t join;  // the end through which the run enters
    };

    static fRefHandle<TrackSelection> Create(TrackHolderImpl* holder, TrackSectionBase* section, int64_t joinIndex,
                                             int64_t count);
    static fRefHandle<TrackSelection> SubSelection(const TrackSelection& selection, int64_t index, int64_t countChange);
    static fRefHandle<TrackSelection> CreateModified(const TrackSelection& selection, TrackSelectionModifier& modifier);

    uint64_t GetLength() const { return m_items.size(); }
    const Item& GetItem(uint64_t i) const { return m_items[i]; }
    TrackHolderImpl* GetTrack() const { return m_holder.Get(); }
    // Whether the first item's entry end is joined.
    bool IsStartConnected() const;

    // The next item after {section, join}: through the other end, when it is joined.
    static bool Next(const TrackSectionBase& section, int64_t join, Item& next);

private:
    explicit TrackSelection(TrackHolderImpl* holder) : m_holder(holder) {}
    std::vector<Item> m_items;
    TrackHolderImplRef m_holder;
};
using TrackSelectionRef = fRefHandle<TrackSelection>;

// The three script modifiers. The node modifier banks a join point and then moves it along the
// rows of its banked frame.
class NodeModifier final : public TrackSelectionModifier
{
public:
    NodeModifier(float bankChange, const fVector3& offset) : m_bankChange(bankChange), m_offset(offset) {}
    void ModifyJoinPoint(JoinPointData& point, const TrackSectionBase& section, int64_t joinIndex) override;
    void ModifyFlags(uint32_t&, const TrackSectionBase&) override {}

private:
    float m_bankChange;
    fVector3 m_offset;
};

class FlagsModifier final : public TrackSelectionModifier
{
public:
    explicit FlagsModifier(uint32_t flags) : m_flags(flags) {}
    void ModifyJoinPoint(JoinPointData&, const TrackSectionBase&, int64_t) override {}
    void ModifyFlags(uint32_t& flags, const TrackSectionBase&) override { flags = m_flags; }

private:
    uint32_t m_flags;
};

class SmoothModifier final : public TrackSelectionModifier
{
public:
    void ModifyJoinPoint(JoinPointData& point, const TrackSectionBase& section, int64_t joinIndex) override;
    void ModifyFlags(uint32_t&, const TrackSectionBase&) override {}
};
} // namespace Game::TrackLib

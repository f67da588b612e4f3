// A placement part: one placed piece as the game keeps it, its committed and current data and,
// for modular scenery, the entity that shows it. Parts are counted; each has its own reader/writer
// lock. Lock order everywhere: the manager's listLock, then a part's lock, then the manager's
// mapLock, then the entity manager's lock.
#pragma once

#include "Src/Game/Scenery/PlacementPartData.h"
#include "kestro/src/core/refcount/fRefCounted.h"
#include "kestro/src/core/threads/fReadWriteLock.h"

#include <cstdint>

namespace Game::PlacementLib
{
class PlacementPartManager;

enum PlacementCommitState : int32_t
{
    kCommitState_CanCommit = 0,
    kCommitState_CannotCommit = 1,
    kCommitState_Undecided = 2,
};

class PlacementPart : public fRefCounted
{
public:
    PlacementPartDataRef GetCommittedData() const;
    PlacementPartDataRef GetCurrentData() const;
    bool HasCurrentData() const;
    bool HasCommittedData() const;
    // Data of a class the part does not accept is stored as none.
    virtual void SetCurrentData(const PlacementPartDataRef& data);
    virtual void Commit();
    virtual void Revert();
    virtual int32_t GetCommitState() const = 0;
    // The committed data's kind, its resource name (entity parts) and its block.
    void Serialise(Serialisation::Writer& writer, const PlacementIDIndexMap& indices, uint32_t version = 10) const;
    // False when the data kind is not one this part makes or the data did not read whole.
    bool Deserialise(Serialisation::Reader& reader, uint32_t version, const PlacementIDRemap& remap);
    virtual uint8_t GetPartKind() const = 0;

    int32_t GetPlacementID() const { return m_id; }

protected:
    PlacementPart(int32_t id, PlacementPartManager* manager) : m_id(id), m_manager(manager) {}
    ~PlacementPart() override = default;
    virtual bool Accepts(const PlacementPartDataBase* data) const = 0;
    virtual PlacementPartDataRef MakeData(uint8_t kind, const fStringA& resourceName) const = 0;
    // Entity parts queue themselves for the next update pass; the caller holds listLock and the
    // part's lock exclusively.
    virtual void MarkForUpdateLocked() {}
    // The data was changed: listLock, then the part's lock, both exclusive.
    template <typename F>
    void ChangeData(F&& change);

    const int32_t m_id;
    PlacementPartManager* const m_manager;
    PlacementPartDataRef m_committed;
    PlacementPartDataRef m_current;
    mutable fReadWriteLock m_lock;
};
using PlacementPartRef = fRefHandle<PlacementPart>;

// Kind 0: a building group's data, without an entity.
class DataPlacementPart final : public PlacementPart
{
public:
    DataPlacementPart(int32_t id, PlacementPartManager* manager) : PlacementPart(id, manager) {}
    int32_t GetCommitState() const override;
    uint8_t GetPartKind() const override { return 0; }

private:
    bool Accepts(const PlacementPartDataBase* data) const override;
    PlacementPartDataRef MakeData(uint8_t kind, const fStringA& resourceName) const override;
};

// Kind 1: modular scenery, one entity per part, made, moved and destroyed by the update pass.
class EntityPlacementPart final : public PlacementPart
{
public:
    EntityPlacementPart(int32_t id, PlacementPartManager* manager, int64_t requestToken)
        : PlacementPart(id, manager), m_requestToken(requestToken)
    {
    }
    int32_t GetCommitState() const override;
    uint8_t GetPartKind() const override { return 1; }

    // One step of the update pass (under the part's exclusive lock); true while work is left.
    bool Update();
    bool NeedsWork() const;
    EntityID GetEntity() const;
    PlacementPartDataRef GetAppliedData() const;

private:
    friend class PlacementPartManager;
    bool Accepts(const PlacementPartDataBase* data) const override;
    PlacementPartDataRef MakeData(uint8_t kind, const fStringA& resourceName) const override;
    void MarkForUpdateLocked() override;

    EntityID m_entity = 0;
    const int64_t m_requestToken;
    bool m_updatePending = false;
    bool m_creationPending = false;
    PlacementPartDataRef m_applied;
};
} // namespace Game::PlacementLib

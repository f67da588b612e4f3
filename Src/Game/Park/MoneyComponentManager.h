// The park's cash: one Money component per world. Writers serialise on a fiber mutex and the cash
// saturates at the 64-bit limits; readers take the cash without the lock (release on store,
// acquire on load). The save client "Money" writes the cash and re-creates the entity on load.
#pragma once

#include "Src/Game/Park/ParkSingleComponent.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/tasks/fTaskMutex.h"

#include <atomic>
#include <cstdint>

namespace Prefabs
{
class PrefabManager;
}
namespace Entity
{
class EntityManagerImpl;
}

namespace Game::Park
{
// The Money component's specification record.
struct MoneySpec
{
    int64_t InitialCash = 0;
    bool UnlimitedCash = false;
};
static_assert(sizeof(MoneySpec) == 16, "the Money specification is 16 bytes");

// cash + delta, held at the 64-bit limits instead of wrapping.
int64_t SaturatingCashSum(int64_t cash, int64_t delta);

class MoneyComponentManager final : public ComponentManagerBase
{
public:
    static constexpr int64_t kUnlimitedCash = INT64_MAX;
    static constexpr uint32_t kSaveVersion = 1;

    MoneyComponentManager();
    ~MoneyComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return int64_t(sizeof(MoneySpec)); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    // Entries before a refused second component stay accepted.
    void AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                         fLiteArray<uint8_t>& accepted) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Any thread. False only when a negative delta would leave the cash negative without
    // allowNegative; without a component, or with unlimited cash, true and nothing changes.
    bool ModifyCash(int64_t delta, bool allowNegative);
    int64_t GetCash() const { return m_cash.load(std::memory_order_acquire); }
    bool HasUnlimitedCash() const;
    // Whether a change could go through without allowNegative (the saturated sum is checked).
    bool CanModifyCash(int64_t delta) const;
    // The token of the last load once; false when there is none.
    bool TakePendingLoadToken(int64_t& token);

    const MoneySpec* Spec() const { return m_spec.load(std::memory_order_acquire); }

    // The save client registered under the component's name.
    Serialisation::WorldSerialisationClient& GetSaveClient() { return m_saveClient; }

private:
    class SaveClient final : public Serialisation::WorldSerialisationClient, public ParkSaveClientLink
    {
    public:
        explicit SaveClient(MoneyComponentManager& owner) : m_owner(owner) {}
        void Save(Serialisation::Writer& writer) override;
        bool AcceptsOlderVersion(uint32_t) override { return false; }
        bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
        void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
        void Discard() override { m_staged = false; }

    private:
        MoneyComponentManager& m_owner;
        // What Stage read: whether the save holds money, and its values.
        bool m_staged = false;
        bool m_stagedPresent = false;
        bool m_stagedUnlimited = false;
        int64_t m_stagedCash = 0;
    };

    SaveClient m_saveClient;
    std::atomic<int64_t> m_pendingLoadToken{-1};
    fTaskMutex m_cashLock;
    std::atomic<const MoneySpec*> m_spec{nullptr};
    std::atomic<int64_t> m_cash{kUnlimitedCash};
};
} // namespace Game::Park

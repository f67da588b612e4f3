// The park's cash, its saturating changes and its save client.
#include "Src/Game/Park/MoneyComponentManager.h"

#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "data/serialisation/SerialisationReader.h"
#include "data/serialisation/SerialisationWriter.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Park
{
int64_t SaturatingCashSum(int64_t cash, int64_t delta)
{
    int64_t sum;
    if (!__builtin_add_overflow(cash, delta, &sum))
        return sum;
    // A sum can overflow only in the direction of delta, so its sign picks the limit: INT64_MAX +
    // 1 stays INT64_MAX, INT64_MIN - 1 stays INT64_MIN.
    return delta >= 0 ? INT64_MAX : INT64_MIN;
}

MoneyComponentManager::MoneyComponentManager() : ComponentManagerBase(fStringA("Money")), m_saveClient(*this) {}

MoneyComponentManager::~MoneyComponentManager() = default;

void MoneyComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    m_saveClient.Attach(world, "Money", kSaveVersion, &m_saveClient);
}

void MoneyComponentManager::Shutdown()
{
    m_saveClient.Detach("Money");
}

bool MoneyComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    fLiteArray<uint8_t> accepted;
    AddComponentsToEntitiesPerEntry(batch, error, accepted);
    return AllAccepted(accepted);
}

void MoneyComponentManager::AddComponentsToEntitiesPerEntry(const Entity::NativeAddBatch& batch, fStringA* error,
                                                            fLiteArray<uint8_t>& accepted)
{
    AddSingleComponent<MoneySpec>(
        batch, error, accepted, "Only one MoneyComponent is allowed at any time.", [this] { return Spec() != nullptr; },
        [this](const MoneySpec* spec, EntityID entity) {
            // The cash is stored before the spec: a thread that sees the new spec through Spec()
            // then also sees its starting cash. In the other order ModifyCash could work on the
            // old cash.
            m_cash.store(spec->UnlimitedCash ? kUnlimitedCash : spec->InitialCash, std::memory_order_release);
            m_spec.store(spec, std::memory_order_release);
            m_saveClient.SetHolder(entity);
        });
}

void MoneyComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>&)
{
    // The entity list is not looked at, as there is one component at most. m_cash keeps its last
    // value, but without a spec ModifyCash no longer changes it.
    m_spec.store(nullptr, std::memory_order_release);
    m_saveClient.SetHolder(0);
}

bool MoneyComponentManager::HasUnlimitedCash() const
{
    const MoneySpec* spec = Spec();
    return !spec || spec->UnlimitedCash;
}

bool MoneyComponentManager::ModifyCash(int64_t delta, bool allowNegative)
{
    if (HasUnlimitedCash())
        return true;
    // The lock makes read, check and store one step. With 100 in cash and two charges of 60, the
    // second reads 40 and is refused at -20.
    m_cashLock.Lock();
    // Only writers change the cash and they hold the lock, so a relaxed read sees the last store.
    const int64_t cash = m_cash.load(std::memory_order_relaxed);
    const int64_t next = SaturatingCashSum(cash, delta);
    // Only a charge can be refused. Income goes through even when the result is still negative:
    // -50 plus 20 stores -30.
    if (delta < 0 && next < 0 && !allowNegative)
    {
        m_cashLock.Unlock();
        return false;
    }
    m_cash.store(next, std::memory_order_release);
    m_cashLock.Unlock();
    return true;
}

bool MoneyComponentManager::CanModifyCash(int64_t delta) const
{
    // This looks at the cash without the lock, so another writer can change the answer before
    // ModifyCash runs; the result of ModifyCash is the one that counts.
    return !(delta < 0 && SaturatingCashSum(GetCash(), delta) < 0);
}

bool MoneyComponentManager::TakePendingLoadToken(int64_t& token)
{
    // The exchange puts back -1, the mark for no token, so two callers cannot both take the same
    // one.
    const int64_t t = m_pendingLoadToken.exchange(-1, std::memory_order_acq_rel);
    if (t == -1)
        return false;
    token = t;
    return true;
}

void MoneyComponentManager::SaveClient::Save(Serialisation::Writer& writer)
{
    const MoneySpec* spec = m_owner.Spec();
    // Stage reads these fields in the same order and widths: presence bit, unlimited bit, high
    // half, low half. A change here needs the same change there.
    writer.WriteUInt(spec ? 1 : 0, 1);
    if (!spec)
        return;
    const int64_t cash = m_owner.GetCash();
    writer.WriteUInt(spec->UnlimitedCash ? 1 : 0, 1);
    writer.WriteInt(int32_t(cash >> 32));
    writer.WriteUInt(uint32_t(uint64_t(cash) & 0xFFFFFFFFu), 32);
}

bool MoneyComponentManager::SaveClient::Stage(Serialisation::Reader& reader, uint32_t)
{
    m_staged = false;
    m_stagedPresent = reader.ReadUInt(1) != 0;
    if (m_stagedPresent)
    {
        m_stagedUnlimited = reader.ReadUInt(1) != 0;
        const int32_t high = reader.ReadInt();
        const uint32_t low = reader.ReadUInt(32);
        // The low half is unsigned, so its top bit does not spread into the high half.
        // 5,000,000,000 is saved as 1 and 705,032,704 and joins up again here.
        m_stagedCash = int64_t((uint64_t(uint32_t(high)) << 32) | low);
    }
    m_staged = !reader.HasFailed();
    return m_staged;
}

void MoneyComponentManager::SaveClient::Load(Serialisation::Reader& reader, uint32_t savedVersion)
{
    // Values already staged are used as they are; otherwise they are read now. A failed read
    // returns before the token or the present entity is touched.
    if (!m_staged && !Stage(reader, savedVersion))
        return;
    m_staged = false;
    const int64_t token = entities ? int64_t(entities->TakeRequestToken()) : -1;
    // The token is published before the early return, so a load whose save holds no money still
    // reports one.
    m_owner.m_pendingLoadToken.store(token, std::memory_order_release);
    if (!m_stagedPresent || !prefabs)
        return;
    // The present holder goes before its replacement is queued, because a second Money component
    // is refused.
    DestroyHolder();
    auto* values = new Prefabs::PropertyValues();
    values->SetInteger("InitialCash", m_stagedCash);
    values->SetBool("UnlimitedCash", m_stagedUnlimited);
    Prefabs::EntityCreateParams request;
    request.prefabName = fStringA("PlayerMoney");
    request.entityName = fStringA("Money");
    request.token = token;
    request.propertyValues = values;
    request.hasTransform = 1;
    prefabs->QueueCreateEntity(request);
    request.Release();
}
} // namespace Game::Park

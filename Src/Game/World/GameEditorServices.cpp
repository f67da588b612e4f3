// The editors' services of a game world and the cash operation of an edit.
#include "Src/Game/World/GameEditorServices.h"

#include "Src/Game/Editors/SceneryNameManager.h"
#include "Src/Game/Park/ModifyCashOperation.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/TerrainEditor/TerrainEditorComponentManager.h"
#include "Src/Game/World/GameSceneryWorld.h"
#include "Src/Game/World/GameWorld.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "script/host/binding/ScriptContext.h"

#include <new>

// Hands editors a bundle of the world's services, through which an edit's undo operations reach
// parts, joins, paths, terrain and money. Of finds the service from a script context, and Services
// fills the bundle afresh on each call from the world's current managers. The join lists and the
// stacking world are made on the first call and kept, so later bundles share them. The bundle
// borrows those two objects, which the destructor deletes, so it must not be used after this
// service is gone.
const uint32_t GameEditorServices::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
// The park's cash change as an edit carries it: the money's own undoable operation, its amount
// the edit's delta.
class EditCashOperation final : public Game::Editors::CashDeltaOperation
{
public:
    // The amount starts at zero and lives only in the wrapped operation, which SetDelta and
    // GetDelta write and read directly.
    explicit EditCashOperation(Game::Park::MoneyComponentManager* money) : m_cash(new Game::Park::ModifyCashOperation(money, 0)) {}
    int64_t GetDelta() const override { return m_cash->GetAmount(); }
    void SetDelta(int64_t delta) override { m_cash->SetAmount(delta); }
    void Do(Kestro::Undo::CompletionView view) override { m_cash->Do(std::move(view)); }
    void Undo(Kestro::Undo::CompletionView view) override { m_cash->Undo(std::move(view)); }
    void Preview(Kestro::Undo::CompletionView view) override { m_cash->Preview(std::move(view)); }
    void CancelPreview(Kestro::Undo::CompletionView view) override { m_cash->CancelPreview(std::move(view)); }
    void CommitPreview(Kestro::Undo::CompletionView view) override { m_cash->CommitPreview(std::move(view)); }
    Kestro::Undo::CommitCheck CanCommitPreview() override { return m_cash->CanCommitPreview(); }

private:
    fRefHandle<Game::Park::ModifyCashOperation> m_cash;
};

// New join part keys stay above those of the props a save brought in.
void ReserveLoadedJoinKeys(void* joins, Game::PlacementLib::PlacementPart& part)
{
    Game::PlacementLib::PlacementPartDataRef data = part.GetCommittedData();
    // The type test must come before the cast below, since the scan hands over parts of every
    // kind.
    if (!data || !data->IsA(Game::PlacementLib::PathPropPartData::kTypeId))
        return;
    const uint64_t key = static_cast<Game::PlacementLib::PathPropPartData*>(data.Get())->joinPartKey;
    // A prop without a join part holds the sentinel, which is no key in use and must not raise the
    // reserved range.
    if (key != Game::PlacementLib::kNoJoinPartKey)
        static_cast<Game::Editors::BaseJunctionJoins*>(joins)->ReserveKeysUpTo(key);
}

fRefHandle<Game::Editors::CashDeltaOperation> MakeCashOperation(void* money)
{
    // The context pointer is cast back without a check, so it must be the money manager stored in
    // cashContext.
    return fRefHandle<Game::Editors::CashDeltaOperation>(
        new (std::nothrow) EditCashOperation(static_cast<Game::Park::MoneyComponentManager*>(money)));
}
} // namespace

void GameStackingWorld::CollectDescendants(EntityID entity, std::vector<EntityID>& out)
{
    if (!m_transforms)
        return;
    fLiteArray<EntityID> below;
    m_transforms->CollectDescendantEntities(entity, below);
    // Results are appended, so what the caller already has in the list stays there.
    for (uint64_t i = 0; i < below.Count(); ++i)
        out.push_back(below[i]);
}

fTransformQ GameStackingWorld::WorldTransform(EntityID entity)
{
    // An entity without a transform gets the identity at the origin instead of a read through a
    // missing index.
    if (m_transforms && m_transforms->GetTransformIndex(entity) != kNoTransform)
        return m_transforms->GetWorldTransform(entity);
    return fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
}

GameEditorServices::GameEditorServices(GameWorld* world) : m_world(world) {}

GameEditorServices* GameEditorServices::Of(ScriptContext* context)
{
    return context ? static_cast<GameEditorServices*>(context->FindService(kServiceTypeId)) : nullptr;
}

GameEditorServices::~GameEditorServices()
{
    delete m_joins;
    delete m_stacking;
}

Game::Editors::EditorServices GameEditorServices::Services()
{
    const GameWorldManagers& managers = m_world->Managers();
    // Keeping one object lets key reservations carry over from one bundle to the next.
    if (!m_joins)
        m_joins = new (std::nothrow) Game::Editors::BaseJunctionJoins(managers.pathSystem, managers.pathJoinPart);
    if (!m_stacking)
        m_stacking = new (std::nothrow) GameStackingWorld(
            m_world->GetComponentManagers() ? static_cast<TransformManager*>(FindComponentManagerByName(*m_world->GetComponentManagers(), "Transform")) : nullptr);
    Game::Editors::EditorServices s;
    s.undo = m_world->GetUndoManager();
    s.parts = m_world->GetPlacementPartManager();
    s.scenery = const_cast<GameSceneryWorld*>(m_world->GetSceneryWorld());
    s.names = m_world->GetSceneryNames();
    s.paths = managers.pathSystem;
    s.joins = m_joins;
    // The scan runs on each call, so parts that arrived since the last bundle are covered before
    // an edit takes new keys.
    if (m_joins && s.parts)
        s.parts->ForEachPart(&ReserveLoadedJoinKeys, m_joins);
    s.terrainEditors = managers.terrainEditor;
    s.terrainEntity = managers.terrainEditor ? managers.terrainEditor->FirstEditorEntity() : 0;
    if (managers.money)
    {
        // The function and its context are set as a pair, because the function relies on the
        // context's type.
        s.createCashOperation = &MakeCashOperation;
        s.cashContext = managers.money;
    }
    s.propNeighbours = managers.propNeighbour;
    s.stacking = m_stacking;
    return s;
}

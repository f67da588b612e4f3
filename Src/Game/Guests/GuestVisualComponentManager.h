// The "GuestVisual" component on a guest's visuals entity: its five body parts found by name when
// the component is added, the pair announced to the guest logical manager ('regv', 'urgv'), and
// nested hide requests counted per part, the part's render flag "hidden" set on the first hide and
// cleared on the last show. A show with no hide outstanding changes nothing. Parts missing at the
// addition are looked up once more when the guest's visuals are complete.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace Game::SceneryLib::Editor
{
class SceneRenderFlags;
}

namespace Game::Guests
{
enum GuestVisualPart : uint32_t
{
    kPartLegs = 0,
    kPartTorso,
    kPartHead,
    kPartHair,
    kPartAccessory,
    kPartCount
};
const char* GuestVisualPartName(uint32_t part);

struct GuestVisualParts
{
    EntityID partEntity[kPartCount] = {};
    uint8_t hideCount[kPartCount] = {};
};

class GuestVisualComponentManager final : public ComponentManagerBase
{
public:
    // The scene graph's render flag kind "hidden".
    static constexpr uint32_t kHiddenFlag = 2;

    struct Links
    {
        std::function<EntityID(EntityID from, const char* path)> findByPath;
        std::function<EntityID(EntityID entity)> parentOf;
        Messaging::Manager* messaging = nullptr;
        SceneryLib::Editor::SceneRenderFlags* renderFlags = nullptr;
    };

    GuestVisualComponentManager();

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    Links& GetLinks() { return m_links; }
    void AddVisuals(EntityID entity);
    void RemoveVisuals(EntityID entity);
    // Looks up the parts not found when the component was added: the children of one creation
    // get their names after the visuals entity's components, so the visuals creator calls this
    // once the creation's requests have all completed. Parts found keep their entity.
    void ResolveMissingParts(EntityID entity);
    void SetPeepHidden(EntityID entity, bool hidden);
    void SetPeepHeadHidden(EntityID entity, bool hidden);
    void SetPartHidden(EntityID entity, uint32_t part, bool hidden);

    const GuestVisualParts* Find(EntityID entity) const;
    uint64_t Count() const { return m_rows.size(); }
    // Rows whose five parts were all found.
    uint64_t CompleteCount() const;

private:
    struct Row
    {
        EntityID entity = 0;
        GuestVisualParts parts;
    };
    void Apply(Row& row, uint32_t part, bool hidden);

    Links m_links;
    std::vector<Row> m_rows;
    std::unordered_map<EntityID, uint32_t> m_rowOf;
};
} // namespace Game::Guests

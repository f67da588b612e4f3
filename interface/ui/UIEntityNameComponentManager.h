// A world's display names for movies ("UIEntityName"): an entity's name is a literal text or a
// key's text followed by a number counted from 1 per key. Movies read a name through the string
// provider registered as "entityName-<world>" (the name token "entityName-<world>.<entity>") and
// stay subscribed while they show it: a record outlives its component while a movie subscribes,
// and a movie may subscribe before the name exists.
// Component changes come from world tasks and the look-ups from movies' advance tasks, which run
// in parallel with each other: one lock guards the records and the numbering.
#pragma once

#include "interface/ScriptInterfaceView.h"
#include "interface/movies/UIGameInterface.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/strings/fStringW.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class ResourceProvider;

namespace Kestro::UserInterface
{
struct UIEntityNameSpec
{
    const char* textKey;      // may be null
    const char* literalName;  // may be null; wins over the key
};
static_assert(sizeof(UIEntityNameSpec) == 16, "entity-name specifications are 16 bytes");

class UIEntityNameComponentManager final : public ComponentManagerBase,
                                           public UIEntityNamePrefix,
                                           public movies::UIStringProvider
{
public:
    static constexpr const char* kRouterPrefix = "entityName-";

    // Registers its string provider with the interface (null: movies cannot reach it).
    UIEntityNameComponentManager(const fStringA& worldName, movies::UIGameInterface* router);
    ~UIEntityNameComponentManager() override;

    // Keeps the world's resource context for the keys' texts.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(UIEntityNameSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // "entityName-<world>": the name token's prefix.
    fStringA NameTokenPrefix() const override;

    void SetTextContext(ResourceProvider* context) { m_texts = context; }
    void SetNameFromSpecification(EntityID entity, const UIEntityNameSpec& spec);
    // The key's text, a space and the key's next number.
    fStringW MakeNumberedName(const char* key);
    void SetEntityName(EntityID entity, const fStringW& name);

    // The router's operations; the subscriber is the movie that asks, the entity decimal text.
    fStringW GetNameAndSubscribe(const void* subscriber, const char* entityText);
    void Subscribe(const void* subscriber, const char* entityText);
    void Unsubscribe(const void* subscriber, const char* entityText);
    void UnsubscribeAll(const void* subscriber);
    // Leading blanks, then decimal digits while the value fits 32 bits; none gives 0.
    static uint32_t ParseEntityText(const char* text);

    // The string provider's face: a name token's rest is the entity text. The names a movie was
    // given are kept by the movie's name, for reports.
    void GetString(fStringW& out, movies::UIMovie* movie, const char* rest, uint32_t, uint32_t, bool) override;
    void ReleaseString(movies::UIMovie* movie, const char* rest) override { Unsubscribe(movie, rest); }
    void OnMovieUnloading(movies::UIMovie* movie) override { UnsubscribeAll(movie); }

    uint32_t NamedCount();
    uint32_t OrphanCount();
    // The names of the named entities, in text order.
    fArray<fStringW> SortedNames();
    // Every (movie, name) a movie was given through the provider so far, as the movie's name, a
    // space and the name in quotes, in text order.
    fArray<fStringA> NamesGivenToMovies();
    bool FindName(EntityID entity, fStringW& out);

private:
    struct Record
    {
        fTreeSet<const void*> subscribers;
        fStringW name;
    };
    Record* FindOrMakeLocked(EntityID entity);
    // A record leaving named: kept as an orphan while subscribed, else freed.
    void RetireLocked(EntityID entity, Record* record);

    fHashMap<EntityID, Record*> m_named;
    fHashMap<EntityID, Record*> m_orphans;
    fTreeMap<fStringA, uint32_t> m_numbering;
    fTreeMap<fStringA, uint32_t> m_given;
    SymbolHandle m_routerName;
    ResourceProvider* m_texts = nullptr;
    movies::UIGameInterface* m_router;
    fCriticalSection m_lock;
};
}  // namespace Kestro::UserInterface

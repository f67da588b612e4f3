// The content pack manager: one pack per AssetPackageRes resource of the base context, acquired
// by name, loaded while requested, parked in its cache when released, and stopped by the quit
// sequence (state 1 running -> 2 stopping -> 3 stopped once every pack is idle). A world service:
// components find it in their world. Acquire may run on any thread; everything else on the game
// thread.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/memory/fLockFreePool.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/streaming/ContentPackCache.h"
#include "kestro/src/core/streaming/StreamLOD.h"
#include "kestro/src/core/symbols/SymbolHandle.h"
#include "kestro/src/core/world/WorldService.h"

#include <cstdint>

class ResourceContext;
class ResourceTypeDesc;

namespace Resource
{
class ContentPack;
class StreamManager;

// Receives each pack name of ForEachName.
class ContentPackNameVisitor
{
public:
    virtual void VisitName(const fStringA& name) = 0;

protected:
    ~ContentPackNameVisitor() = default;
};

// An object the application attaches at start-up; owned by the manager, destroyed when stopping.
class ContentPackNameSink
{
public:
    virtual ~ContentPackNameSink() = default;
    virtual void OnName(const fStringA& name) = 0;
};

// The sink the application attaches at start-up: it discards every name it is given.
class ContentPackNameDiscard final : public ContentPackNameSink
{
public:
    void OnName(const fStringA&) override {}
};

// The audio layer's type records of sound banks and external sources; packs holding either are
// never parked. Null records match nothing.
struct AudioResourceTypes
{
    ResourceTypeDesc* audioBank = nullptr;
    ResourceTypeDesc* externSource = nullptr;
};
void SetAudioResourceTypes(const AudioResourceTypes& types);
AudioResourceTypes GetAudioResourceTypes();

struct StreamLODKind
{
    const char* name;
    StreamLODWeights weights;
};

class ContentPackManager final : public WorldService
{
public:
    enum State : int32_t
    {
        kCreated = 0,
        kRunning = 1,
        kStopping = 2,
        kStopped = 3,
    };
    static const uint32_t kServiceTypeId;

    explicit ContentPackManager(StreamManager* streams);
    ~ContentPackManager() override;
    uint32_t GetServiceTypeId() const override { return kServiceTypeId; }

    // The pack of that name with one request for the caller, or null (recorded when the
    // record-missing flag is set).
    virtual ContentPack* Acquire(const fStringA& name) { return Acquire(name.CStr()); }
    virtual ContentPack* Acquire(const char* name);
    virtual void ForEachName(ContentPackNameVisitor& visitor);

    // Makes the packs of the base context's AssetPackageRes resources and registers the cache as
    // a releaser of the "Default" group.
    void Start(ResourceContext* baseContext);
    void Update();
    // The quit sequence's move from running to stopping.
    void RequestStop();
    bool IsIdle();

    void AttachNameSink(ContentPackNameSink* sink);
    bool HasNameSink() const { return m_nameSink != nullptr; }
    void SetRecordMissing(bool record) { m_recordMissing = record ? 1 : 0; }
    const fArray<SymbolHandle>& MissingNames() const { return m_missing; }

    int32_t GetState() const { return m_state; }
    StreamManager* Streams() const { return m_streams; }
    ContentPackCache& Cache() { return m_cache; }
    const SymbolHandle& DefaultGroupName() const { return m_defaultGroup; }
    const StreamLODKind& LODKind(uint32_t index) const { return m_lodKinds[index]; }
    uint64_t PackCount() const { return m_packs.Size(); }
    ContentPack* FindPack(const char* name) const;

private:
    class ResourceListener final : public ResourceEnumerator
    {
    public:
        explicit ResourceListener(ContentPackManager* owner) : m_owner(owner) {}
        void VisitResource(const char* name, const char* extension, void* data, ResourceTypeDesc* type) override;

    private:
        ContentPackManager* m_owner;
    };
    void OnResource(const char* name, void* data, ResourceTypeDesc* type);
    void DestroyPacks();
    void Unregister();

    ResourceListener m_listener{this};
    StreamManager* m_streams;
    int32_t m_state = kCreated;
    uint32_t m_globalPackCounter = 0;
    ResourceContext* m_sharedContext = nullptr;
    fLockFreePool m_packPool;
    fHashMap<SymbolHandle, ContentPack*> m_packs;
    uint8_t m_recordMissing = 0;
    fArray<SymbolHandle> m_missing;
    SymbolHandle m_defaultGroup;
    ContentPackNameSink* m_nameSink = nullptr;
    StreamLODKind m_lodKinds[2];
    ContentPackCache m_cache{this};
};
} // namespace Resource

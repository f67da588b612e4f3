// ResourcePackedArchive: the in-memory form of one archive set (".ovl", ".ovs", ".ovd", ".aux").
// It reads its files in staged chains that never wait for the disk, links what it read (fix-ups,
// entry data, references, content loaders) and answers lookups. Invariant: part runtime records
// change only under the archive lock; entries, links and references only under the resource lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/resource/archive/ArchiveFormat.h"
#include "kestro/src/core/resource/archive/ResourceEntryLink.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

class ResourceFileStream;
class ResourceTypeLoaderBase;
class ResourcePackedArchive;
class zUveBlockTypeInfo;

// One {part name, data} pair of an entry, as VisitEntryData reports it.
struct ResourceEntryDataPair
{
    const char* partName;
    void* data;
};

struct ResourceEntryDataRecord
{
    const char* fullName;
    uint64_t zero;
    ResourceTypeDesc* type;
    ResourceArchive* archive;
    uint64_t pairCount;
    const ResourceEntryDataPair* pairs;
};

class ResourceEntryDataVisitor
{
public:
    virtual ~ResourceEntryDataVisitor() = default;
    virtual void VisitEntryData(const ResourceEntryDataRecord& record, const char* fullName) = 0;
};

// An external reference of the archive: writes the resolved address into its pointer slot.
class ResourceReferenceHolder : public ResourceListener
{
public:
    ResourceReferenceHolder(ResourcePackedArchive* archive, const ArchiveFormat::ReferenceRecord& record,
                            const fStringA& name);
    ~ResourceReferenceHolder() override;
    void OnReferenceChanged() override;
    ResourceReference& Reference() { return m_reference; }

private:
    ResourceReference m_reference;
    ResourcePackedArchive* m_archive;
    ArchiveFormat::ReferenceRecord m_record;
};

// Part runtime record: one per part that is loading or loaded.
struct ResourceArchivePart
{
    uint32_t index = 0;
    int32_t state = 0;  // 0 none, 2 loading, 3 loaded, 4 active
    ResourceEntryLink* links = nullptr;
    uint32_t linkCount = 0;
    bool linked = false;
    // Its data passed the types' layout checks: only then are its loaders told to release it.
    bool dataChecked = false;
    ArchiveFormat::LinkRecord* linkRecords = nullptr;
    ArchiveFormat::HeapRecord* heaps = nullptr;
    ArchiveFormat::BlockRecord* blocks = nullptr;
    ArchiveFormat::GroupRecord* groups = nullptr;
    ArchiveFormat::ChunkRecord* chunks = nullptr;
    ArchiveFormat::EntryFixup* entryFixups = nullptr;
    uint32_t entryFixupCount = 0;
    ArchiveFormat::GroupRange* groupRanges = nullptr;
    uint32_t groupRangeCount = 0;
    ArchiveFormat::NamedLinkRecord* namedLinkRecords = nullptr;
    ResourceNamedLink* namedLinks = nullptr;
    uint32_t namedLinkCount = 0;
    uint32_t directoryBytes = 0;
    ResourceEntrySite* sites = nullptr;
    uint32_t siteCount = 0;
    // Raw file bytes between the read and the decode.
    uint8_t* rawRecords = nullptr;
    uint8_t* rawEntryFixups = nullptr;
    uint8_t* rawLinks = nullptr;
    uint8_t* rawDirectory = nullptr;
    fStringA requestName;
    int64_t queueMs = 0;
    int64_t loadMs = 0;
};

// The auxiliary file of one resource: base is the prefixed archive path, entryName the entry's
// full name with ':' turned into '_'. Always ASCII lower case.
fStringA ResourceAuxiliaryPath(const fStringA& base, const char* entryName, const char* suffix, bool folderForm);

class ResourcePackedArchive : public ResourceArchive
{
public:
    ResourcePackedArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                          ResourceLoader* loader);
    ~ResourcePackedArchive() override;

    // The archive factory of the handles.
    static ResourceArchive* Create(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context,
                                   ResourceLoader* loader);

    // Lookups (ResourcePackedArchiveLink.cpp).
    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override;
    void RefreshReferences() override;
    void EnumerateResources(ResourceEnumerator& visitor, const fStringA& partName) override;
    void ForgetType(ResourceTypeDesc* type) override;
    void VisitEntryData(ResourceEntryDataVisitor& visitor);
    // Auxiliary file of an entry: the path (empty when none) and the record's value.
    fStringA AuxiliaryPathByName(const char* symbol, ResourceTypeDesc* type, const char* suffix, uint32_t& value);
    fStringA AuxiliaryPathByEntry(const ResourceEntry* entry, const char* suffix, uint32_t& value);
    // Address of a byte in a loaded block, or null.
    uint8_t* BlockAddress(uint32_t globalBlock, uint64_t offset, uint64_t bytesNeeded = 0);

    // Debug data (ResourcePackedArchiveDebug.cpp).
    bool DescribeAddress(ResourceAddressInfo& info, const void* address) override;
    bool DescribeEntry(ResourceAddressInfo& info, const ResourceEntry* entry);
    void DescribeBlockAddress(ResourceAddressInfo& info, uint32_t globalBlock, uint64_t offset);
    bool IsDebugDataLoaded() const { return m_debugLoaded; }

    // Walks into linked archives (depth-guarded: linked archives may form a cycle).
    void VisitArchives(ResourceArchiveVisitor& visitor, void* a, void* b) override;
    uint32_t DepthOf(const ResourceProvider* other) override;

    // Parts by name.
    bool HasPart(const fStringA& partName) override;
    int32_t IsPartLoaded(const fStringA& partName) override;
    int32_t PartLoadState(const fStringA& partName) override;
    bool NamedPartMemory(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes) override
    {
        return PartMemory(FindPart(partName.CStr()), cpuBytes, gpuBytes);
    }
    int64_t GetMemoryUse(const fStringA& partName, uint64_t& cpuBytes, uint64_t& gpuBytes) override;
    bool PartMemory(uint32_t part, uint64_t& cpuBytes, uint64_t& gpuBytes);
    void VisitPartNames(ResourcePartNameVisitor& visitor) override;
    bool RequestPart(const fStringA& partName, const fStringA& requesterName, int32_t priority,
                     uint64_t order) override;
    bool ReleasePart(const fStringA& partName) override;
    void RequestDebugData() override;
    uint32_t FindPart(const char* name) const;
    const char* PartName(uint32_t part) const;
    fStringA PartRequestName(uint32_t part);
    int32_t PartState(uint32_t part);

    uint32_t LinkedArchiveCount() const override { return m_linked ? m_header.linkedArchiveCount : 0; }
    ResourceArchiveHandle* LinkedArchive(uint32_t index) const override { return m_linked ? m_linked[index] : nullptr; }

    // Stage chains (ResourcePackedArchiveStages.cpp).
    bool OpenMain(const fStringA& requestName) override;
    bool OpenPart(uint32_t part, const fStringA& requestName) override;
    bool OpenDebugData() override;
    ResourceStage* CurrentStage() override { return m_stage; }
    const char* CurrentStageName() const;
    void SetTimings(uint32_t part, int64_t queueMs, int64_t loadMs) override;
    void OpenLinkedArchives() override;
    void ActivatePart(uint32_t part) override;
    void DeactivatePart(uint32_t part) override;
    void UnloadPart(uint32_t part) override;
    void FreeDebugData() override;

    // The archive's files.
    fStringA BasePath() const;
    fStringA PartFilePath(uint32_t part) const;
    fStringA DebugFilePath() const;

    // Tables, for lookups and tools.
    const ArchiveFormat::Header& Header() const { return m_header; }
    uint32_t EntryCount() const { return m_entries ? m_header.entryCount : 0; }
    ResourceEntry* Entry(uint32_t index) { return index < EntryCount() ? &m_entries[index] : nullptr; }
    const char* EntryName(uint32_t index) const;
    ResourceTypeDesc* EntryType(uint32_t index) const;
    fStringA EntryFullName(uint32_t index) const;
    uint32_t EntryIndex(const ResourceEntry* entry) const;
    const char* NameAt(uint32_t offset) const { return ArchiveFormat::PoolString(m_namePool, m_header.namePoolSize, offset); }
    uint32_t TypeCount() const { return m_types ? m_header.typeCount : 0; }
    ResourceTypeDesc* TypeAt(uint32_t index) const { return index < TypeCount() ? m_resolvedTypes[index] : nullptr; }
    const fArray<uint32_t>& ExtraWords() const { return m_extraWords; }
    const ArchiveFormat::PartRecord* PartRecordAt(uint32_t part) const
    {
        return m_partRecords && part < m_header.partCount ? &m_partRecords[part] : nullptr;
    }

    // The stage task of the running chain.
    struct StageTask
    {
        uint32_t part = kPartNone;
        int32_t pass = -1;
        ArchiveFormat::PointerFixup* pointerFixups = nullptr;
        uint8_t* rawPointerFixups = nullptr;
        uint32_t pointerFixupCount = 0;
        fStringA requestName;
        zUveBlockTypeInfo* tag = nullptr;
        ResourceTypeLoaderBase** loaders = nullptr;
        uint32_t loaderCount = 0;
        uint32_t finaliseCursor = 0;
        bool rangeFetched = false;
        uint64_t partEnd = 0;  // logical end of the part's bytes in the stream
        ResourceFileStream* stream = nullptr;
    };

protected:
    void UnloadContent() override;
    void OnRequestsReleased() override;

private:
    friend class ResourceReferenceHolder;
    friend class ResourceArchiveStage;
    using StageFn = int32_t (ResourcePackedArchive::*)(ResourceCompletionTracker&);

    // Stage plumbing.
    void SetStage(StageFn fn, const char* name);
    // Fails the running chain: logs the archive's name and the reason, then state kFailed.
    int32_t Fail(const char* reason);
    // A helper's refusal: keeps its reason for the stage's Fail and answers false.
    bool Refuse(const char* reason)
    {
        m_refusal = reason;
        return false;
    }
    int32_t ContinueAfterReads(ResourceCompletionTracker& tracker, StageFn fn, const char* name);
    // The answer of a stage that named its successor after signalling slot: wait, or run the
    // successor at once when the slot and every read before it have completed.
    int32_t AfterSignal(ResourceCompletionTracker& tracker, int32_t slot) const;
    bool Read(ResourceCompletionTracker& tracker, void* destination, uint64_t size);
    void ResetTask();
    ResourceFileStream* OpenStreamFor(const fStringA& path);

    int32_t StageOpening(ResourceCompletionTracker& tracker);
    int32_t StageOpenCompleted(ResourceCompletionTracker& tracker);
    int32_t StageLoadingHeader(ResourceCompletionTracker& tracker);
    int32_t StageLoadingHeaderData(ResourceCompletionTracker& tracker);
    int32_t StageStreamed(ResourceCompletionTracker& tracker);
    int32_t StageStreamedOpenCompleted(ResourceCompletionTracker& tracker);
    int32_t StageStreamIndicesLoaded(ResourceCompletionTracker& tracker);
    int32_t StageLoadingStructuredData(ResourceCompletionTracker& tracker);
    int32_t StageAllocatingContents(ResourceCompletionTracker& tracker);
    int32_t StageLoadingContents(ResourceCompletionTracker& tracker);
    int32_t StageFinalisingContents(ResourceCompletionTracker& tracker);
    int32_t StageAfterExternalLoads(ResourceCompletionTracker& tracker);
    int32_t StageClosing(ResourceCompletionTracker& tracker);
    int32_t StageOpeningDebugData(ResourceCompletionTracker& tracker);
    int32_t StageOpenDebugDataCompleted(ResourceCompletionTracker& tracker);
    int32_t StageLoadingDebugData(ResourceCompletionTracker& tracker);
    int32_t StageClosingDebugData(ResourceCompletionTracker& tracker);

    bool DecodeTables();
    bool DecodePartRecords(ResourceArchivePart& part);
    bool AllocateBlocks(ResourceArchivePart& part, ResourceCompletionTracker& tracker);
    ResourceArchivePart* PartRuntime(uint32_t part) const;
    ResourceArchivePart* CreatePartRuntime(uint32_t part);
    void FreePartRuntime(uint32_t part);
    void FreePartScratch(ResourceArchivePart& part);
    void FreeHeaderData();
    void FreeTask();
    uint32_t EntryByHash(uint32_t hash) const;

    // Linking (ResourcePackedArchiveLink.cpp).
    void ResolveTypes();
    bool LinkPart(ResourceArchivePart& part);
    bool ApplyCrossFixups(uint32_t fromPart, uint32_t first, uint32_t end, uint32_t targetLow, uint32_t targetHigh,
                          bool ranged, bool strict);
    bool ApplyIncomingCrossFixups(ResourceArchivePart& part);
    // Runs each linked datum's type check over the part (ResourcePackedArchiveCheck.cpp).
    bool CheckLinkedData(ResourceArchivePart& part);
    uint32_t CrossFixupEnd(uint32_t part) const;
    uint8_t* GlobalAddress(uint32_t offset, uint64_t* bytesLeft);
    uint32_t PartOfBlock(uint32_t globalBlock) const;
    uint32_t PartOfOffset(uint32_t offset) const;
    void SetEntryData(ResourceEntry& entry, uint64_t data);
    bool CreateContentLoaders(ResourceArchivePart& part, ResourceTypeLoaderBase**& loaders);
    bool CreateContentLoaders(ResourceArchivePart& part);
    void DestroyContentLoaders();
    void ReleaseContent(ResourceArchivePart& part);
    void UnlinkPart(ResourceArchivePart& part);
    void SendResourceEvent(uint32_t part, int32_t kind);
    // The type of the entry at the index when it is resolved and wants resource events.
    ResourceTypeDesc* EventTypeOf(uint32_t entry) const;
    void BindReferences();
    void ActivateOne(uint32_t part);
    void UnloadOnePart(uint32_t part);
    int32_t OwnPartLoadState(uint32_t part);

    ArchiveFormat::Header m_header = {};
    uint8_t m_headerBuffer[ArchiveFormat::kHeaderSize] = {};
    uint8_t m_extensionBuffer[ArchiveFormat::kExtensionSize] = {};
    bool m_headerRead = false;
    ArchiveFormat::TableLayout m_layout = {};
    char* m_namePool = nullptr;
    uint8_t* m_rawTables = nullptr;
    ResourceEntry* m_entries = nullptr;
    ResourceReferenceHolder** m_holders = nullptr;
    ResourceArchiveHandle** m_linked = nullptr;
    bool* m_linkedRequested = nullptr;
    fCriticalSection m_lock;
    ResourceArchivePart** m_parts = nullptr;

    // Decoded tables.
    ArchiveFormat::TypeRecord* m_types = nullptr;
    ResourceTypeDesc** m_resolvedTypes = nullptr;
    uint32_t* m_typeExtensionHashes = nullptr;
    ArchiveFormat::EntryRecord* m_entryRecords = nullptr;
    fArray<uint32_t> m_entryWords1;
    fArray<uint32_t> m_entryWords2;
    char* m_partNamePool = nullptr;
    ArchiveFormat::PartRecord* m_partRecords = nullptr;
    ArchiveFormat::PartHash* m_partHashes = nullptr;
    fArray<uint32_t> m_extraWords;
    uint32_t* m_linkedNames = nullptr;
    ArchiveFormat::AuxRecord* m_aux = nullptr;
    fStringA m_refusalDetail;  // a refusal that names its entry; m_refusal points into it
    ArchiveFormat::ReferenceRecord* m_references = nullptr;
    ArchiveFormat::CrossFixup* m_crossFixups = nullptr;
    ArchiveFormat::PartSizes* m_partSizes = nullptr;

    // Debug data.
    uint8_t* m_debugBlock = nullptr;
    const char* m_debugPool = nullptr;
    ArchiveFormat::DebugSpan* m_debugSpans = nullptr;
    uint32_t* m_debugFileWords = nullptr;
    ArchiveFormat::DebugSource* m_debugSources = nullptr;
    bool m_debugLoaded = false;
    uint64_t m_debugDataSize = 0;
    int64_t m_debugQueueMs = 0;
    int64_t m_debugLoadMs = 0;
    fStringA m_debugRequestName;

    uint64_t m_dataAreaStart = 0;
    ResourceStage* m_stage = nullptr;
    const char* m_refusal = nullptr;  // the reason a helper refused, for the stage's Fail
    StageTask m_task;
};

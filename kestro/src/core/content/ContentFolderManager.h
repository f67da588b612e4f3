// Resource::ContentFolderManager: finds the "Content*" folders under the content root, keeps them
// ordered by pack number (highest first, so a higher number overrides), loads their early groups
// at start and their main groups on request, reports once when the main content has loaded, and
// takes in packs handed over at run time. All group archives go into one overlay stack. Every
// operation but the enumeration thread's runs on one application thread at a time; the pending
// and processed pack lists are shared with other threads under the manager's lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/content/ContentFolder.h"
#include "kestro/src/core/content/LanguagePackMap.h"
#include "kestro/src/core/debug/DebugScreen.h"
#include "kestro/src/core/resource/ResourceList.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

class PlayerManager;
class ResourceContext;
struct PlatformThread;

namespace Resource
{
class ArchiveSource;
class OverlayStack;

// A pack handed in at run time; the manager owns it once added.
class PackDescriptor
{
public:
    virtual ~PackDescriptor() = default;
    virtual uint32_t ContentCount() = 0;
    virtual bool IsAvailable() = 0;
    virtual bool HasContent(uint32_t index) = 0;
    virtual fStringA GetContentPath(uint32_t index) = 0;  // a folder path
    virtual uint32_t GetId() = 0;
    virtual void OnContentFolderCreated(ContentFolder* folder) = 0;
};

class ContentListener
{
public:
    virtual ~ContentListener() = default;
    virtual void OnContentLoaded() = 0;
};

// The manager's face to whoever discovers packs; callable from any thread.
class PackSink
{
public:
    virtual ~PackSink() = default;
    virtual void AddPendingPack(PackDescriptor* descriptor) = 0;
    virtual bool IsPackAvailable(int32_t number) = 0;
    virtual bool IsPackPending(uint32_t id) = 0;
};

class ContentFolderManager : public PackSink
{
public:
    static constexpr uint32_t kNoEnumerationUser = 254;
    static constexpr size_t kEnumerationStackBytes = 0x10000;

    // Holds one reference on the game's top-level context, the parent of the stack.
    explicit ContentFolderManager(ResourceContext* parentContext);
    // Waits for the enumeration thread, then frees the pack descriptors and listener list.
    virtual ~ContentFolderManager();
    ContentFolderManager(const ContentFolderManager&) = delete;
    ContentFolderManager& operator=(const ContentFolderManager&) = delete;

    virtual uint32_t CountAvailablePacks() const;
    // Appends (does not clear first) each folder's pack number in folder order.
    virtual void GetAvailablePacks(fArray<uint32_t>& numbers) const;
    virtual bool FindIsAvailable(int32_t number) const;
    virtual bool HasContentLoaded() const { return m_contentLoaded != 0; }
    virtual bool IsAnyDlcCorrupt() const;
    virtual void StartEnumerateDLC(uint32_t user);
    virtual bool IsDLCEnumerateThreadRunning() const { return m_threadRunning.load(std::memory_order_acquire); }
    virtual bool IsPendingDLC() const { return m_pendingCount.load(std::memory_order_acquire) != 0; }
    virtual void LoadPendingDLC() { m_loadPendingRequested = 1; }
    virtual bool AreAllDLCPacksAvailable();
    virtual void AddContentListener(ContentListener* listener);
    virtual void RemoveContentListener(ContentListener* listener);
    virtual const char* GetLanguageName() const;
    virtual const char* GetRegionName() const;
    // Scans the content root, falls back to the fallback entry when no folder has a Loc group
    // for the language, sorts, creates the stack and loads the early groups (waiting).
    virtual void Start(const LanguagePackEntry* languageEntry, const LanguagePackEntry* fallbackEntry,
                       ArchiveSource* source);
    virtual bool LoadGroups(bool wait, uint32_t required, uint32_t any, uint32_t excluded);
    virtual bool RequestMainContent(bool wait);
    virtual void Update();
    virtual bool IsContentLoaded() const { return m_contentLoaded != 0; }
    virtual OverlayStack* GetOverlayStack() const { return m_stack; }
    virtual ResourceContext* GetContext() const;
    virtual const LanguagePackEntry* GetLanguageEntry() const { return m_languageEntry; }
    virtual bool IsMainContentRequested() const { return m_mainRequested != 0; }
    // Without a stack (no group archive at start) the pending packs stay pending.
    virtual void LoadPendingPacks(bool wait);
    virtual uint32_t CountGroupLoads() const;
    virtual void ScanContentRoot(const fStringA& root);
    // Runs on the enumeration thread; discovers nothing here, packs come through AddPendingPack.
    virtual void EnumeratePacks(uint32_t user) {}
    virtual ContentFolder* CreateContentFolder();

    void AddPendingPack(PackDescriptor* descriptor) override;
    bool IsPackAvailable(int32_t number) override { return FindIsAvailable(number); }
    bool IsPackPending(uint32_t id) override;

    // Shutdown: the debug screen, the folders, the parent reference, then the stack (which
    // waits for its unloads).
    void Unload();

    // Read and cleared by the application's frame dispatch.
    bool ContentLoadedEvent() const { return m_contentLoadedEvent != 0; }
    void ClearContentLoadedEvent() { m_contentLoadedEvent = 0; }
    // OnContentLoaded on every listener in registration order.
    void NotifyContentListeners();

    uint32_t EnumerationUser() const { return m_enumerationUser.load(std::memory_order_acquire); }
    bool IsGroupLoaded(uint32_t kind) const { return kind < kGroupKinds && m_groupLoaded[kind] != 0; }
    // The folders in list order.
    uint32_t FolderCount() const { return uint32_t(m_folders.Count()); }
    ContentFolder* Folder(uint32_t index) const;
    // The lines of the "CP Manager" debug screen.
    void DescribeFolders(fArray<fStringA>& lines) const;
    // Waits until the enumeration thread (when one was started) has ended.
    void JoinEnumerationThread();
    // The application's player manager (not owned): whose packs the enumeration looks for.
    void SetPlayerManager(PlayerManager* players) { m_playerManager = players; }
    PlayerManager* GetPlayerManager() const { return m_playerManager; }

private:
    static constexpr uint32_t kGroupKinds = 32;
    // One page whose lines describe the folders as they are when the page is read.
    class FolderPage : public DebugPage
    {
    public:
        explicit FolderPage(const ContentFolderManager& manager) : m_manager(manager) {}
        uint64_t LineCount() override;
        fStringA GetLine(uint64_t line) override;
        fStringA GetName() override { return fStringA("CP Manager"); }

    private:
        const ContentFolderManager& m_manager;
        fArray<fStringA> m_lines;
    };
    class Screen : public DebugScreen
    {
    public:
        explicit Screen(const ContentFolderManager& manager) : m_page(manager) {}
        fStringA GetName() const override { return fStringA("CP Manager"); }
        uint32_t GetPageCount() const override { return 1; }
        DebugPage* GetPage(uint32_t index) override { return index == 0 ? &m_page : nullptr; }

    private:
        FolderPage m_page;
    };

    static ContentFolder* FolderOf(ResourceLink* link) { return link->Owner<ContentFolder>(); }
    static uint32_t EnumerationThread(void* self);
    void LoadFolderGroups(ContentFolder* folder, uint32_t required, uint32_t any, uint32_t excluded);
    void LoadAllPresentGroups(ContentFolder* folder, OverlayPlacement placement, uint32_t value);
    void DestroyFolders();
    void SortFolders();

    ResourceLinkList m_folders;
    fArray<PackDescriptor*> m_pendingPacks;
    fArray<PackDescriptor*> m_processedPacks;
    std::atomic<uint32_t> m_pendingCount{0};
    mutable fCriticalSection m_lock;
    OverlayStack* m_stack = nullptr;
    ResourceContext* m_parentContext;
    const LanguagePackEntry* m_languageEntry = nullptr;
    const LanguagePackEntry* m_fallbackEntry = nullptr;
    std::atomic<uint32_t> m_enumerationUser{kNoEnumerationUser};
    uint8_t m_mainRequested = 0;
    uint8_t m_contentLoaded = 0;
    uint8_t m_corrupt = 0;
    uint8_t m_loadPendingRequested = 0;
    std::atomic<bool> m_threadRunning{false};
    uint8_t m_groupLoaded[kGroupKinds] = {};
    uint8_t m_contentLoadedEvent = 0;
    fArray<ContentListener*> m_contentListeners;
    Screen* m_debugScreen;
    PlatformThread* m_enumerationThread = nullptr;
    PlayerManager* m_playerManager = nullptr;
};
}  // namespace Resource

// The content folder manager: scanning, ordering and group loading of content folders, the
// pending packs, the content-loaded event and the enumeration thread.
#include "kestro/src/core/content/ContentFolderManager.h"

#include "kestro/src/core/content/ContentLog.h"
#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/platform/PlatformThread.h"

#include <algorithm>
#include <new>

KESTRO_LOG_CHANNEL(g_logContent, "fGameContent_fGameContent");

namespace Resource
{
namespace
{
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
// The sanitizers' own thread start needs more than the enumeration step itself.
constexpr size_t kThreadStackBytes = 1u << 20;
#else
// This is 64 KiB, which an override of EnumeratePacks has to fit its whole call depth into.
constexpr size_t kThreadStackBytes = ContentFolderManager::kEnumerationStackBytes;
#endif
}  // namespace

// The screen only stores a reference to the manager here, so passing *this before construction has
// finished reads nothing. The reference taken on the parent context is given back in Unload.
ContentFolderManager::ContentFolderManager(ResourceContext* parentContext)
    : m_parentContext(parentContext), m_debugScreen(new (std::nothrow) Screen(*this))
{
    if (m_parentContext)
        AddRef(m_parentContext);
}

ContentFolderManager::~ContentFolderManager()
{
    // The thread works on this object and may add packs, so it has to end before folders, stack or
    // lists are torn down.
    JoinEnumerationThread();
    Unload();
    fScopedLock hold(m_lock);
    // LoadPendingPacks moves a descriptor from the pending list to the processed one, so deleting
    // both lists frees each added pack once.
    for (PackDescriptor* d : m_pendingPacks)
        delete d;
    for (PackDescriptor* d : m_processedPacks)
        delete d;
    m_pendingPacks.Destroy();
    m_processedPacks.Destroy();
    m_pendingCount.store(0, std::memory_order_release);
    m_contentListeners.Destroy();
}

// Each pointer is nulled as it is given up, so the destructor can call this again after an
// explicit shutdown. The debug screen goes first because its page reads the folders.
void ContentFolderManager::Unload()
{
    delete m_debugScreen;
    m_debugScreen = nullptr;
    DestroyFolders();
    if (m_parentContext)
        Release(m_parentContext);
    m_parentContext = nullptr;
    // The member is cleared before the delete, so GetOverlayStack and GetContext already answer
    // null while the stack is being destroyed.
    OverlayStack* stack = m_stack;
    m_stack = nullptr;
    delete stack;
}

// Subclasses can supply their own folder type here. A null result means the allocation failed, and
// the callers skip that folder.
ContentFolder* ContentFolderManager::CreateContentFolder() { return new (std::nothrow) ContentFolder(); }

ContentFolder* ContentFolderManager::Folder(uint32_t index) const
{
    uint32_t i = 0;
    for (ResourceLink* n = m_folders.First(); n; n = m_folders.Next(n), ++i)
        if (i == index)
            return FolderOf(n);
    return nullptr;
}

void ContentFolderManager::DestroyFolders()
{
    // Taking the first link afresh each time avoids stepping from a deleted node; the loop ends
    // because the folder's destructor removes its link.
    while (ResourceLink* n = m_folders.First())
        delete FolderOf(n);  // the folder unlinks itself
}

uint32_t ContentFolderManager::CountAvailablePacks() const { return uint32_t(m_folders.Count()); }

void ContentFolderManager::GetAvailablePacks(fArray<uint32_t>& numbers) const
{
    numbers.Reserve(numbers.Count() + m_folders.Count());
    for (ResourceLink* n = m_folders.First(); n; n = m_folders.Next(n))
        numbers.PushBack(uint32_t(FolderOf(n)->GetNumber()));
}

bool ContentFolderManager::FindIsAvailable(int32_t number) const
{
    for (ResourceLink* n = m_folders.First(); n; n = m_folders.Next(n))
        if (FolderOf(n)->GetNumber() == number)
            return true;
    return false;
}

bool ContentFolderManager::IsAnyDlcCorrupt() const
{
    return m_threadRunning.load(std::memory_order_acquire) ? false : m_corrupt != 0;
}

// Processed packs are asked as well as pending ones, since a pack may become unavailable after its
// groups were loaded. With no packs the answer is true.
bool ContentFolderManager::AreAllDLCPacksAvailable()
{
    fScopedLock hold(m_lock);
    for (PackDescriptor* d : m_processedPacks)
        if (!d->IsAvailable())
            return false;
    for (PackDescriptor* d : m_pendingPacks)
        if (!d->IsAvailable())
            return false;
    return true;
}

void ContentFolderManager::AddContentListener(ContentListener* listener) { m_contentListeners.PushBack(listener); }

void ContentFolderManager::RemoveContentListener(ContentListener* listener) { m_contentListeners.RemoveAll(listener); }

void ContentFolderManager::NotifyContentListeners()
{
    // The count is read on each pass, so a listener added during a callback is also called, and
    // growth of the array does not disturb the index.
    for (uint64_t i = 0; i < m_contentListeners.Count(); ++i)
        m_contentListeners[i]->OnContentLoaded();
}

const char* ContentFolderManager::GetLanguageName() const
{
    return m_languageEntry && m_languageEntry->languageName ? m_languageEntry->languageName : "";
}

const char* ContentFolderManager::GetRegionName() const
{
    return m_languageEntry && m_languageEntry->regionName ? m_languageEntry->regionName : "";
}

ResourceContext* ContentFolderManager::GetContext() const { return m_stack ? m_stack->Context() : nullptr; }

// Ownership passes to the manager. The atomic count mirrors the list size so that IsPendingDLC and
// LoadPendingPacks can test for work without taking the lock.
void ContentFolderManager::AddPendingPack(PackDescriptor* descriptor)
{
    if (!descriptor)
        return;
    fScopedLock hold(m_lock);
    m_pendingPacks.PushBack(descriptor);
    m_pendingCount.store(uint32_t(m_pendingPacks.Count()), std::memory_order_release);
}

bool ContentFolderManager::IsPackPending(uint32_t id)
{
    fScopedLock hold(m_lock);
    for (PackDescriptor* d : m_pendingPacks)
        if (d->GetId() == id)
            return true;
    return false;
}

// Found folders are appended to the list, not exchanged for it. The root must end in a separator
// because folder names are joined straight onto it, and m_languageEntry must be set beforehand
// because Init looks for the Loc archive with it.
void ContentFolderManager::ScanContentRoot(const fStringA& root)
{
    fFileFind find(root, fStringA("Content*"));
    for (; find.GetState(); find.Next())
    {
        // The pattern matches plain files too, and those are no packs.
        if (find.GetKind() != FileKindDirectory)
            continue;
        ContentFolder* folder = CreateContentFolder();
        if (!folder)
            continue;
        fStringA path = root;
        path.Append(find.GetName());
        path.AppendChars("\\", 1);
        folder->Init(path.ToLower(), m_languageEntry);
        m_folders.PushBack(&folder->Node());
    }
}

// Pointers are gathered first because the list is emptied before it is refilled. Packs 1, 0 and 12
// become 12, 1, 0; the stable sort keeps equal numbers in scan order.
void ContentFolderManager::SortFolders()
{
    fArray<ContentFolder*> order;
    for (ResourceLink* n = m_folders.First(); n; n = m_folders.Next(n))
        order.PushBack(FolderOf(n));
    std::stable_sort(order.begin(), order.end(),
                     [](const ContentFolder* a, const ContentFolder* b) { return a->GetNumber() > b->GetNumber(); });
    m_folders.Reset();
    for (ContentFolder* f : order)
        m_folders.PushBack(&f->Node());
}

// The order matters: folders are scanned for a language, sorted, counted to create the stack, and
// only then loaded, as loading needs both the final order and the stack.
void ContentFolderManager::Start(const LanguagePackEntry* languageEntry, const LanguagePackEntry* fallbackEntry,
                                 ArchiveSource* source)
{
    m_languageEntry = languageEntry;
    m_fallbackEntry = fallbackEntry;
    fStringA root = MakePlatformContentPath(fStringA("\\ovldata"), true);
    root.AppendChars("\\", 1);
    ScanContentRoot(root);

    // One folder with a Loc archive for the requested language is enough to keep that language for
    // all folders.
    bool anyLoc = false;
    for (ResourceLink* n = m_folders.First(); n && !anyLoc; n = m_folders.Next(n))
        anyLoc = FolderOf(n)->HasGroup(ContentGroupLoc);
    if (!anyLoc)
    {
        m_languageEntry = m_fallbackEntry;
        // Each folder copied its language names and probed its Loc archive in Init, so changing
        // the entry alone would have no effect; the folders are built again.
        DestroyFolders();
        ScanContentRoot(root);
    }
    SortFolders();

    // Six loads pass 22 to the stack. With no loads there is no stack: LoadGroups then returns at
    // once and LoadPendingPacks keeps its packs.
    const uint32_t n = CountGroupLoads();
    if (n != 0)
        m_stack = new (std::nothrow) OverlayStack(int32_t(n + 16), m_parentContext, source);
    LoadGroups(true, EarlyGroup, ContentGroupNoFlags, ContentGroupNoFlags);
    StartEnumerateDLC(kNoEnumerationUser);
}

// A OnePackOnly kind is counted once over all folders, the others once per folder. Two folders
// that both hold Init, AudioInit and Main give 2 + 1 + 2 = 5.
uint32_t ContentFolderManager::CountGroupLoads() const
{
    uint8_t seen[kGroupKinds] = {};
    uint32_t count = 0;
    for (ResourceLink* n = m_folders.First(); n; n = m_folders.Next(n))
    {
        const ContentFolder* f = FolderOf(n);
        for (uint32_t k = 0; k < f->GroupCount() && k < kGroupKinds; ++k)
        {
            if (!f->HasGroup(k))
                continue;
            if (f->GroupFlags(k) & OnePackOnly)
            {
                if (seen[k])
                    continue;
                seen[k] = 1;
            }
            ++count;
        }
    }
    return count;
}

void ContentFolderManager::LoadFolderGroups(ContentFolder* folder, uint32_t required, uint32_t any, uint32_t excluded)
{
    for (uint32_t k = 0; k < folder->GroupCount() && k < kGroupKinds; ++k)
    {
        if (!folder->HasGroup(k))
            continue;
        const uint32_t f = folder->GroupFlags(k);
        // All required bits must be set, at least one of any (zero switches that test off), and
        // none of excluded. With EarlyGroup required, AudioInit's flags 3 pass and Main's 0 fail.
        if ((f & required) != required || (any && !(f & any)) || (f & excluded))
            continue;
        // LoadGroups walks the highest pack number first, so the highest folder holding such a
        // group claims it.
        if ((f & OnePackOnly) && m_groupLoaded[k])
            continue;
        // The kind is marked only when the load succeeds, so after a refusal the next folder with
        // the group still gets its turn.
        if (folder->LoadGroup(m_stack, k, AtBack, 0))
            m_groupLoaded[k] = 1;
    }
}

bool ContentFolderManager::LoadGroups(bool wait, uint32_t required, uint32_t any, uint32_t excluded)
{
    ResourceManager* manager = ResourceManager::Get();
    // Having nothing to load, or nothing to load it with, counts as success.
    if (CountGroupLoads() == 0 || !m_stack || !manager)
        return true;
    manager->BeginBatch();
    for (ResourceLink* n = m_folders.First(); n; n = m_folders.Next(n))
        LoadFolderGroups(FolderOf(n), required, any, excluded);
    m_stack->Apply(wait);
    return true;
}

// Only the first call loads; later ones return true without doing anything, whatever wait they
// pass.
bool ContentFolderManager::RequestMainContent(bool wait)
{
    if (m_mainRequested == 0)
    {
        LoadGroups(wait, ContentGroupNoFlags, ContentGroupNoFlags, EarlyGroup);
        m_mainRequested = 1;
    }
    return true;
}

void ContentFolderManager::Update()
{
    // Pending packs go in before the loaded test, so the test below already covers their overlays.
    if (m_loadPendingRequested)
        LoadPendingPacks(false);
    // Once the main content is requested, a missing stack counts as loaded, as there is nothing to
    // wait for.
    if (m_mainRequested && (!m_stack || m_stack->IsLoaded()))
    {
        // The event is raised only on the change from not loaded to loaded and stays set until
        // ClearContentLoadedEvent. If a later pack sets the stack loading again, the flag drops
        // and its completion raises the event anew.
        if (m_contentLoaded == 0)
            m_contentLoadedEvent = 1;
        m_contentLoaded = 1;
        return;
    }
    m_contentLoaded = 0;
}

// A pack arriving at run time loads its early and main groups together, without regard to
// RequestMainContent. OnePackOnly still holds against folders loaded earlier, even those with a
// lower number.
void ContentFolderManager::LoadAllPresentGroups(ContentFolder* folder, OverlayPlacement placement, uint32_t value)
{
    for (uint32_t k = 0; k < folder->GroupCount() && k < kGroupKinds; ++k)
    {
        if (!folder->HasGroup(k))
            continue;
        if ((folder->GroupFlags(k) & OnePackOnly) && m_groupLoaded[k])
            continue;
        if (folder->LoadGroup(m_stack, k, placement, value))
            m_groupLoaded[k] = 1;
    }
}

void ContentFolderManager::LoadPendingPacks(bool wait)
{
    if (m_pendingCount.load(std::memory_order_acquire) == 0)
    {
        m_loadPendingRequested = 0;
        return;
    }
    ResourceManager* manager = ResourceManager::Get();
    if (!m_stack || !manager)
    {
        // No group archive existed at start, so there is no stack to take the new groups: the
        // packs wait for a later call rather than being marked processed with nothing loaded.
        fLogContentWarn("Pending content packs kept: no content overlay stack");
        m_loadPendingRequested = 0;
        return;
    }

    // The lock is held until the overlays have been applied, so a thread calling AddPendingPack or
    // IsPackPending waits for this whole step.
    fScopedLock hold(m_lock);
    fArray<ContentFolder*> created;
    for (PackDescriptor* d : m_pendingPacks)
    {
        for (uint32_t i = 0, n = d->ContentCount(); i < n; ++i)
        {
            if (!d->HasContent(i))
                continue;
            ContentFolder* folder = CreateContentFolder();
            if (!folder)
                continue;
            folder->Init(d->GetContentPath(i), m_languageEntry);
            created.PushBack(folder);
            // The descriptor hears of the folder before it is linked into the list and before any
            // of its groups are loaded.
            d->OnContentFolderCreated(folder);
        }
        // A pack counts as processed even when it had no content or its folder could not be
        // created; it is not tried again.
        m_processedPacks.PushBack(d);
    }
    m_pendingPacks.Clear();
    m_pendingCount.store(0, std::memory_order_release);

    if (!created.IsEmpty())
    {
        // The folders of all packs share one batch and one Apply at the end.
        manager->BeginBatch();
        for (ContentFolder* folder : created)
        {
            // The place is the first folder whose number is not higher, which keeps the list
            // descending. With 12, 5, 1 in the list, pack 7 goes before 5, a second 5 goes before
            // the existing 5, and pack 0 finds no place and goes last.
            ResourceLink* place = nullptr;
            for (ResourceLink* n = m_folders.First(); n && !place; n = m_folders.Next(n))
                if (FolderOf(n)->GetNumber() <= folder->GetNumber())
                    place = n;
            if (!place)
            {
                m_folders.PushBack(&folder->Node());
                LoadAllPresentGroups(folder, AtBack, 0);
                continue;
            }
            ResourceLinkList::InsertBefore(place, &folder->Node());
            // Before the first overlay of the folders that follow; a folder that added no overlay
            // yet has none to stand before, so the next one that did decides.
            uint32_t anchor = 0;
            for (ResourceLink* n = place; n && !anchor; n = m_folders.Next(n))
                anchor = FolderOf(n)->LowestId();
            // If the next folder's lowest id is 0 and the one after it has 9, the new overlays go
            // before 9. If no later folder has an id, the back is the right place.
            if (anchor)
                LoadAllPresentGroups(folder, BeforeId, anchor);
            else
                LoadAllPresentGroups(folder, AtBack, 0);
        }
        m_stack->Apply(wait);
    }
    m_loadPendingRequested = 0;
}

void ContentFolderManager::StartEnumerateDLC(uint32_t user)
{
    if (m_threadRunning.load(std::memory_order_acquire))
        return;
    // An earlier run has finished by now, but its thread handle is still held and must be closed
    // before the member is overwritten.
    JoinEnumerationThread();
    // The flag is set before the thread exists: callers see it running at once, and the thread's
    // own final false cannot be overwritten by a late true.
    m_threadRunning.store(true, std::memory_order_release);
    // Users 0 to 3 are passed on; any other value, such as 7, becomes kNoEnumerationUser.
    m_enumerationUser.store(user < 4 ? user : kNoEnumerationUser, std::memory_order_release);
    // The thread starts suspended so that its handle is stored before EnumeratePacks can run.
    m_enumerationThread = fPlatformCreateThreadSuspended(&EnumerationThread, this, kThreadStackBytes);
    if (!m_enumerationThread)
    {
        // Clearing the flag after a failed creation lets a later call try again.
        m_threadRunning.store(false, std::memory_order_release);
        return;
    }
    fPlatformResumeThread(m_enumerationThread);
}

uint32_t ContentFolderManager::EnumerationThread(void* self)
{
    auto* manager = static_cast<ContentFolderManager*>(self);
    manager->EnumeratePacks(manager->m_enumerationUser.load(std::memory_order_acquire));
    // This store comes last and with release order, so whoever reads false with acquire also sees
    // everything EnumeratePacks wrote.
    manager->m_threadRunning.store(false, std::memory_order_release);
    return 0;
}

// The member is cleared before the close, so calling this again, or without a started thread, does
// nothing.
void ContentFolderManager::JoinEnumerationThread()
{
    PlatformThread* thread = m_enumerationThread;
    m_enumerationThread = nullptr;
    if (thread)
        fPlatformCloseThread(thread);
}

// A folder gives one heading line and one line per group present. Main has no sub-folder, so its
// line reads "3:\Main".
void ContentFolderManager::DescribeFolders(fArray<fStringA>& lines) const
{
    for (ResourceLink* n = m_folders.First(); n; n = m_folders.Next(n))
    {
        const ContentFolder* f = FolderOf(n);
        lines.PushBack(String::Format("ID: %d, MaxResourceTypes: %d", f->GetNumber(), int(f->GroupCount())));
        for (uint32_t k = 0; k < f->GroupCount(); ++k)
            if (f->HasGroup(k))
                lines.PushBack(
                    String::Format("%d:%s\\%s", int(k), f->GroupSubFolder(k).CStr(), f->GroupName(k).CStr()));
    }
}

uint64_t ContentFolderManager::FolderPage::LineCount()
{
    m_lines.Clear();
    m_manager.DescribeFolders(m_lines);
    return m_lines.Count();
}

fStringA ContentFolderManager::FolderPage::GetLine(uint64_t line)
{
    // Read afresh: folders come and go between the reader's LineCount and its GetLine calls.
    LineCount();
    // A line number taken from an earlier, longer count yields an empty string.
    return line < m_lines.Count() ? m_lines[line] : fStringA();
}
}  // namespace Resource

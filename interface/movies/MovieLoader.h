// The engine's owner of the kit loader: installs the loader's states (file opener, fonts, zlib,
// task manager, script support) and keeps the movie definitions loaded so far, one per base name
// ("ui/Menu.uimovie", "MENU" and "Menu" name one definition). A file that failed to load stays
// listed without a kit definition until its list reference goes.
// Threads: fonts load on the render thread while the main thread and the kit's loader threads
// load, make movies and unload; one loader lock guards the list and every definition's count.
// Kit loads run outside it.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <cstdint>

namespace uikit
{
class Loader;
class MovieDef;
class RenderCommandQueue;
class FontLibrary;
class FontMap;
class ThreadedTaskManager;
class FileOpener;
}  // namespace uikit

namespace movies
{
struct InterfaceStartDesc;
class MovieInstance;
class MovieLoader;

class MovieDefinition
{
public:
    // Null when the file failed to load.
    uikit::MovieDef* Kit() const { return m_kit; }
    const fStringA& BaseName() const { return m_baseName; }
    MovieLoader* Loader() const { return m_loader; }

private:
    friend class MovieLoader;
    MovieDefinition(MovieLoader* loader, uikit::MovieDef* kit, const fStringA& baseName)
        : m_loader(loader), m_kit(kit), m_baseName(baseName)
    {
    }
    ~MovieDefinition();

    MovieLoader* m_loader;
    int32_t m_refs = 1;  // under the loader's lock
    // The list's own reference is among m_refs (under the lock). A drop takes that one only, so a
    // second drop while others hold the definition takes nothing of theirs.
    bool m_listHeld = true;
    MovieDefinition* m_next = nullptr;
    MovieDefinition* m_prev = nullptr;
    uikit::MovieDef* m_kit;
    fStringA m_baseName;
};

class MovieLoader
{
public:
    // Construction completes even when a state cannot be made (that state is then absent).
    explicit MovieLoader(const InterfaceStartDesc& desc);
    ~MovieLoader();
    MovieLoader(const MovieLoader&) = delete;
    MovieLoader& operator=(const MovieLoader&) = delete;

    // The listed definition of the name's base name, loading it on first use; one reference for
    // the caller. Null only when memory ran out.
    MovieDefinition* FindOrLoad(const char* name, uint32_t loadFlags);
    // The listed definition with one more reference, or null when not listed.
    MovieDefinition* FindAndAddRef(const char* name);
    // The definition with one more reference when it is still listed; null otherwise.
    MovieDefinition* AddRefIfListed(MovieDefinition* definition);
    // Releases one reference; the last unlinks and destroys the definition.
    void Release(MovieDefinition* definition);
    // The listed definition of the name loses the list's reference (nothing when not listed), in
    // one hold of the lock: an unloaded file is loaded anew by the next FindOrLoad.
    void DropDefinition(const char* name);
    // Every listed definition loses the list's reference, last first; held ones stay alive.
    void ReleaseDefinitions();

    // A movie of the definition, or null when its file did not load, the kit made no movie or
    // the wrapper could not be allocated. Size, priority, scale, tolerance and the flags are the
    // render manager's; the render context's command queue becomes the movie's.
    MovieInstance* CreateMovie(MovieDefinition* definition, void* owner, uint32_t width, uint32_t height,
                               int32_t priority, float scale, float tolerance, bool visible, bool alphaComposite,
                               void* renderContext, uikit::RenderCommandQueue* queue);

    // The base name of a movie name: after the last '/' or '\', before the last '.'.
    static fStringA NormaliseName(const char* name);

    uikit::Loader* Kit() const { return m_kit; }
    uikit::ThreadedTaskManager* TaskManager() const { return m_taskManager; }
    uikit::FontMap* FontMap() const { return m_fontMap; }
    bool TaskManagerEnabled() const { return m_taskManagerEnabled; }
    uint32_t DefinitionCount();
    // References held on a listed definition (0 when not listed): for tests and the run's checks.
    int32_t ListedRefCount(const char* name);

private:
    MovieDefinition* FindLocked(const fStringA& baseName) const;
    void Unlink(MovieDefinition* definition);
    bool IsLinked(const MovieDefinition* definition) const;
    // Under the lock: one reference less (the list's own when listRef), unlinked at the last;
    // true when the caller must destroy the definition.
    bool ReleaseLocked(MovieDefinition* definition, bool listRef);

    fCriticalSection m_lock;
    MovieDefinition* m_first = nullptr;
    MovieDefinition* m_last = nullptr;
    uikit::FileOpener* m_fileOpener = nullptr;
    uikit::FontLibrary* m_fontLibrary = nullptr;
    uikit::FontMap* m_fontMap = nullptr;
    uikit::Loader* m_kit = nullptr;
    bool m_taskManagerEnabled = false;
    uikit::ThreadedTaskManager* m_taskManager = nullptr;
};
}  // namespace movies

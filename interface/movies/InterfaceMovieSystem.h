// The interface kit's integration for the whole process: the kit's memory on the engine's
// allocator, the contexts movie and texture files are found in (a search context over the
// content and every registered context, below a one-slot root context), the loader with its
// translator, touch and external-interface states, the render context and render manager, the
// fonts, and the game interface of the movie manager while one exists. One instance, reached
// through Get(); made and destroyed by the shell's content steps (serial render tasks).
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"

#include <cstdint>

class InterfaceKitAllocator;
class ResourceContext;
class ResourceProvider;

namespace uikit
{
class State;
}

namespace movies
{
struct InterfaceStartDesc;
class InterfaceFonts;
class InterfaceRenderContext;
class InterfaceRenderManager;
class MovieLoader;
class UIGameInterface;
class UITextTranslator;

class InterfaceMovieSystem
{
public:
    static constexpr uint32_t kSearchSlots = 16;
    static constexpr uint32_t kDefaultTargetSize = 1024;

    // Writes the root context into the description. A second call answers the existing system.
    static InterfaceMovieSystem* Create(InterfaceStartDesc& desc);
    // Reverse order; the global pointer is cleared.
    static void Destroy();
    static InterfaceMovieSystem* Get();

    // Counted: a context added twice needs two removals; one never added is ignored.
    void AddResourceContext(ResourceProvider* context);
    void RemoveResourceContext(ResourceProvider* context);
    int32_t ContextUseCount(ResourceProvider* context) const;

    // The fonts: Part of the system, loaded on the render thread.
    void MapFont(const char* fontName, const char* targetName, uint16_t style);
    void LoadFontLibrary(const char* name);
    void ReleaseFontLibraries();
    // The font groups of the context, the first time only (later calls do nothing).
    void LoadFontGroupsOnce(ResourceProvider* context);

    UIGameInterface* GameInterface() const { return m_gameInterface; }
    // The translator's texts and numbers come from it too; null clears it.
    void SetGameInterface(UIGameInterface* game);

    ResourceContext* SearchContext() const { return m_search; }
    ResourceContext* RootContext() const { return m_root; }
    MovieLoader* Loader() const { return m_loader; }
    InterfaceRenderContext* RenderContext() const { return m_renderContext; }
    InterfaceRenderManager* RenderManager() const { return m_renderManager; }
    UITextTranslator* Translator() const { return m_translator; }
    InterfaceFonts* Fonts() const { return m_fonts; }
    const void* FallbackTexture() const { return m_fallbackTexture; }
    // Cleared by the shell before the content holding it unloads.
    void SetFallbackTexture(const void* texture) { m_fallbackTexture = texture; }
    uint32_t DefaultTargetWidth() const { return m_defaultTarget[0]; }
    uint32_t DefaultTargetHeight() const { return m_defaultTarget[1]; }
    // For the run's interface line.
    uint32_t LoaderThreadCount() const;
    bool FontGroupsLoaded() const { return m_fontGroupsLoaded; }

private:
    InterfaceMovieSystem() = default;
    ~InterfaceMovieSystem();
    bool Start(InterfaceStartDesc& desc);
    void SetRenderTolerances();

    fTreeMap<ResourceProvider*, int32_t> m_contextUses;
    const void* m_fallbackTexture = nullptr;
    ResourceContext* m_search = nullptr;
    ResourceContext* m_root = nullptr;
    InterfaceKitAllocator* m_allocator = nullptr;
    bool m_ownsAllocator = false;
    bool m_startedMemory = false;
    UIGameInterface* m_gameInterface = nullptr;
    InterfaceRenderManager* m_renderManager = nullptr;
    InterfaceRenderContext* m_renderContext = nullptr;
    UITextTranslator* m_translator = nullptr;
    uikit::State* m_touch = nullptr;
    MovieLoader* m_loader = nullptr;
    InterfaceFonts* m_fonts = nullptr;
    uint32_t m_defaultTarget[2] = {kDefaultTargetSize, kDefaultTargetSize};
    bool m_fontGroupsLoaded = false;
};
}  // namespace movies

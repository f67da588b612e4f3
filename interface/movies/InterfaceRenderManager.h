// Every live interface movie: the movie list, numbered layers each ordered by priority (highest
// first, equal priorities in insertion order), the drawing of layer 0 into the view's targets and
// of one movie into a target of its own, and the making and destruction of movie instances.
// Also the loader's external-interface state, which passes every movie's call of the game on to
// the game interface the movie system holds at that moment.
// It is the render system's interface layer: the frame's interface nodes walk it on the render
// thread while adds, removals and resorts come from the movie system's thread at any point of the
// frame. The list lock guards the lists and maps and is held only for their short changes and for
// a walk's copy of its layer into the draw list; the draw lock is held for a whole walk, and a
// removal takes it too, so no walk draws a movie once its removal has returned. Lock order: the
// targets' lock, a render-target set's own, the draw lock, then the list lock or a movie's (never
// both). Each movie is drawn under its wrapper's lock, since another fiber may be advancing it.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "render/views/system/InterfaceLayer.h"

#include <atomic>
#include <cstdint>

namespace uikit
{
class State;
}

namespace movies
{
class InterfaceMovieSystem;
class InterfaceRenderContext;
class MovieInstance;
class MovieLoader;
class UIRenderTargets;

class InterfaceRenderManager final : public InterfaceLayer
{
public:
    InterfaceRenderManager(MovieLoader* loader, InterfaceRenderContext* context, uikit::State* translator,
                           uikit::State* touch, InterfaceMovieSystem* system);
    ~InterfaceRenderManager() override;
    InterfaceRenderManager(const InterfaceRenderManager&) = delete;
    InterfaceRenderManager& operator=(const InterfaceRenderManager&) = delete;

    // A movie instance of the named definition in the given layers (ascending), or null when the
    // loader made none (nothing is added then). Flags A and B are the instance's visible and
    // alpha-composite flags.
    MovieInstance* AddMovie(const char* name, bool flagA, bool flagB, uint32_t width, uint32_t height,
                            const uint32_t* layers, uint32_t layerCount, float scale, float tolerance, int32_t priority);
    // Out of every layer and the list, then destroyed; waits for a walk that may be drawing it.
    void RemoveMovie(MovieInstance* movie);
    void InsertIntoLayer(MovieInstance* movie, uint32_t layer, int32_t priority);
    // Waits, as RemoveMovie does: on return the caller may free the movie.
    void RemoveFromLayers(MovieInstance* movie);
    // After the movie's priority changed: its layers are sorted before they are drawn next.
    void MarkForResort(MovieInstance* movie);

    // Layer 0 into the targets (the view node's outputs, either may be null).
    void RenderScreen(void* colour, void* depth, int32_t ignored, float x, float y);
    // One movie, in any layer or none, into the targets; the caller keeps it alive for the call.
    void RenderMovie(void* colour, void* depth, MovieInstance* movie);

    // The render system's interface layer, on the render thread: the advance draws every
    // render-target set's movies, the composite the screen (layer 0) with offsets 0, 0.
    void Advance() override;
    void Composite(f3dTexture* colour, f3dTexture* depth, float x, float y) override;
    // A movie manager's render targets, drawn by each advance while attached; detaching waits
    // for an advance in progress.
    void AttachTargets(UIRenderTargets* targets);
    void DetachTargets(UIRenderTargets* targets);

    int32_t MovieCount() const { return m_movieCount.load(std::memory_order_relaxed); }
    // Screen walks that found layer 0, and the visible movies they drew (any thread reads them).
    uint64_t ScreenWalks() const { return m_screenWalks.load(std::memory_order_relaxed); }
    uint64_t ScreenDraws() const { return m_screenDraws.load(std::memory_order_relaxed); }
    // For checks: the layer's movies in their current order (0 when the layer is absent).
    uint32_t LayerMovies(uint32_t layer, const MovieInstance** out, uint32_t capacity) const;
    bool HasLayer(uint32_t layer) const;
    bool HasResortFlag(uint32_t layer) const;
    uint32_t LayerCount() const;

private:
    struct Node
    {
        Node* next;
        Node* prev;
        MovieInstance* movie;
    };
    // A circular list's head: its next is the first node, its prev the last.
    static void InitHead(Node* head) { head->next = head->prev = head, head->movie = nullptr; }
    static void InsertBefore(Node* at, Node* node);
    static void Unlink(Node* node);
    static void FreeAll(Node* head);
    // Frees the list's nodes that hold the movie; false when none did.
    static bool FreeNodesOf(Node* head, const MovieInstance* movie);
    // Stable merge sort of the list, higher priority first.
    static void SortByPriority(Node* head);
    // Under the draw lock; the screen's walk counts what it draws.
    void RenderList(void* colour, void* depth, float x, float y, bool screen);
    // Under the draw and list locks.
    void RemoveFromLayersLocked(MovieInstance* movie);

    uikit::State* m_translator;
    uikit::State* m_touch;
    InterfaceRenderContext* m_context;
    MovieLoader* m_loader;
    // The list lock: the movie list, the layers and the resort flags.
    mutable fTaskMutex m_listLock;
    // The draw lock: a whole walk, and the draw list it fills.
    fTaskMutex m_drawLock;
    Node m_movies;
    Node m_draw;
    fTreeMap<uint32_t, Node*> m_layers;
    fTreeMap<uint32_t, uint8_t> m_resort;
    std::atomic<int32_t> m_movieCount{0};
    std::atomic<uint64_t> m_screenWalks{0}, m_screenDraws{0};
    // The attached render-target sets, under their own lock (held for a whole advance).
    fTaskMutex m_targetsLock;
    fArray<UIRenderTargets*> m_targets;
    uikit::State* m_externalState = nullptr;
};
}  // namespace movies

// Every live interface movie: the movie list, numbered layers each ordered by priority (highest
// first, equal priorities in insertion order), the drawing of layer 0 into the view's targets and
// of one movie into a target of its own, and the making and destruction of movie instances.
// Also the loader's external-interface state, which passes every movie's call of the game on to
// the game interface the movie system holds at that moment.
// Threads: adds, removals and resorts on the thread that runs the movie system's movie work;
// drawing on the render thread; the frame structure keeps the two apart (no lock here). Each movie
// is drawn under its wrapper's lock, since another fiber may be advancing it.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"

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

class InterfaceRenderManager
{
public:
    InterfaceRenderManager(MovieLoader* loader, InterfaceRenderContext* context, uikit::State* translator,
                           uikit::State* touch, InterfaceMovieSystem* system);
    ~InterfaceRenderManager();
    InterfaceRenderManager(const InterfaceRenderManager&) = delete;
    InterfaceRenderManager& operator=(const InterfaceRenderManager&) = delete;

    // A movie instance of the named definition in the given layers (ascending), or null when the
    // loader made none (nothing is added then). Flags A and B are the instance's visible and
    // alpha-composite flags.
    MovieInstance* AddMovie(const char* name, bool flagA, bool flagB, uint32_t width, uint32_t height,
                            const uint32_t* layers, uint32_t layerCount, float scale, float tolerance, int32_t priority);
    // Out of every layer and the list, then destroyed.
    void RemoveMovie(MovieInstance* movie);
    void InsertIntoLayer(MovieInstance* movie, uint32_t layer, int32_t priority);
    void RemoveFromLayers(MovieInstance* movie);
    // After the movie's priority changed: its layers are sorted before they are drawn next.
    void MarkForResort(MovieInstance* movie);

    // Layer 0 into the targets (the view node's outputs, either may be null).
    void RenderScreen(void* colour, void* depth, int32_t ignored, float x, float y);
    // One movie, in any layer or none, into the targets.
    void RenderMovie(void* colour, void* depth, MovieInstance* movie);

    int32_t MovieCount() const { return m_movieCount; }
    // For checks: the layer's movies in their current order (0 when the layer is absent).
    uint32_t LayerMovies(uint32_t layer, const MovieInstance** out, uint32_t capacity) const;
    bool HasLayer(uint32_t layer) const { return m_layers.Contains(layer); }
    bool HasResortFlag(uint32_t layer) const { return m_resort.Contains(layer); }
    uint32_t LayerCount() const { return uint32_t(m_layers.Size()); }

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
    // Stable merge sort of the list, higher priority first.
    static void SortByPriority(Node* head);
    void RenderList(void* colour, void* depth, float x, float y);

    uikit::State* m_translator;
    uikit::State* m_touch;
    InterfaceRenderContext* m_context;
    MovieLoader* m_loader;
    Node m_movies;
    Node m_draw;
    fTreeMap<uint32_t, Node*> m_layers;
    fTreeMap<uint32_t, uint8_t> m_resort;
    int32_t m_movieCount = 0;
    uikit::State* m_externalState = nullptr;
};
}  // namespace movies

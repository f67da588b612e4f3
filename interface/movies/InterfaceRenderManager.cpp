// The interface render manager: the movie list, the priority-ordered layers and the render lists.
#include "interface/movies/InterfaceRenderManager.h"

#include "interface/kit/KitLoader.h"
#include "interface/kit/KitMovie.h"
#include "interface/kit/KitTaskManager.h"
#include "interface/movies/InterfaceMovieSystem.h"
#include "interface/movies/InterfaceRenderContext.h"
#include "interface/movies/MovieInstance.h"
#include "interface/movies/MovieLoader.h"
#include "interface/movies/MovieResourceType.h"
#include "interface/movies/RenderHAL.h"
#include "interface/movies/UIGameInterface.h"
#include "interface/movies/UIRenderTargets.h"
#include "interface/movies/CommandConsumer.h"

#include <new>

namespace movies
{
namespace
{
// The loader's external-interface state: hands each call, unchanged, to the game interface the
// movie system holds when the call comes (none before the interface system starts).
class ExternalInterfaceForwarder final : public uikit::ExternalInterfaceState
{
public:
    explicit ExternalInterfaceForwarder(InterfaceMovieSystem* system) : m_system(system) {}
    // The result slot is unnamed and never written, so a script gets no return value through this
    // call. With no system or no game interface the call is dropped silently.
    void Callback(uikit::Movie& movie, const char* method, const uikit::Value* args, uint32_t argCount,
                  uikit::Value*) override
    {
        if (UIGameInterface* game = m_system ? m_system->GameInterface() : nullptr)
            game->ExternalInterfaceCall(&movie, method, args, argCount);
    }

private:
    InterfaceMovieSystem* m_system;
};
}  // namespace

// Wires the manager to the loader's kit. Afterwards AddMovie and RemoveMovie edit the movie list
// and the layers, while RenderScreen and RenderMovie fill a separate draw list that RenderList
// goes through. Movies are owned through the movie list; layer and draw nodes only point at them.
// Loader and context may be null, and the steps that need them are skipped then.
InterfaceRenderManager::InterfaceRenderManager(MovieLoader* loader, InterfaceRenderContext* context,
                                               uikit::State* translator, uikit::State* touch, InterfaceMovieSystem* system)
    : m_translator(translator), m_touch(touch), m_context(context), m_loader(loader)
{
    // The heads have to point at themselves before the registration below hands out this object,
    // because the list loops end on meeting their head again.
    InitHead(&m_movies);
    InitHead(&m_draw);
    if (m_translator)
        m_translator->AddRef();
    uikit::Loader* kit = m_loader ? m_loader->Kit() : nullptr;
    if (kit && m_context && m_context->ImageCreator())
        kit->SetState(uikit::kStateImageCreator, static_cast<uikit::State*>(m_context->ImageCreator()));
    if (MovieResourceType* type = MovieResourceType::Get())
        type->RegisterHandler(this, m_loader);
    m_externalState = new (std::nothrow) ExternalInterfaceForwarder(system);
    if (kit)
    {
        kit->SetState(uikit::kStateExternalInterface, m_externalState);
        if (m_touch)
            kit->SetState(uikit::kStateMultitouch, m_touch);
    }
}

// The handler registration goes first, then queued loads are abandoned and the task manager is
// shut down, and only then are movies and lists freed, so that loading work does not meet them
// half destroyed. No lock is taken here: the caller must have ended all walks and edits.
InterfaceRenderManager::~InterfaceRenderManager()
{
    if (MovieResourceType* type = MovieResourceType::Get())
        type->UnregisterHandler(this, m_loader);
    if (m_loader)
    {
        if (m_loader->Kit())
            m_loader->Kit()->AbandonQueuedLoads();
        if (m_loader->TaskManager())
            m_loader->TaskManager()->Shutdown();
    }
    FreeAll(&m_draw);
    if (m_translator)
        m_translator->Release();
    m_translator = nullptr;
    // The movies go before the layers, whose nodes then hold stale pointers for a moment. That
    // works because FreeAll never reads a node's movie.
    for (Node* n = m_movies.next; n != &m_movies; n = n->next)
        delete n->movie;
    FreeAll(&m_movies);
    m_movieCount.store(0, std::memory_order_relaxed);
    for (auto& layer : m_layers)
    {
        FreeAll(layer.Value());
        delete layer.Value();
    }
    m_layers.Clear();
    m_resort.Clear();
    for (UIRenderTargets* set : m_targets)
        set->ForgetRenderer();
    m_targets.Clear();
    // The loader's own reference keeps the state until the loader goes.
    if (m_externalState)
        m_externalState->Release();
    m_externalState = nullptr;
}

void InterfaceRenderManager::InsertBefore(Node* at, Node* node)
{
    node->next = at;
    node->prev = at->prev;
    at->prev->next = node;
    at->prev = node;
}

void InterfaceRenderManager::Unlink(Node* node)
{
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->next = node->prev = node;
}

void InterfaceRenderManager::FreeAll(Node* head)
{
    Node* n = head->next;
    while (n != head)
    {
        Node* next = n->next;
        delete n;
        n = next;
    }
    InitHead(head);
}

// The loop goes on after a match, since a list can hold several nodes of one movie:
// InsertIntoLayer does not look for an existing one. The next pointer is read first because the
// node may be freed.
bool InterfaceRenderManager::FreeNodesOf(Node* head, const MovieInstance* movie)
{
    bool found = false;
    for (Node* n = head->next; n != head;)
    {
        Node* next = n->next;
        if (n->movie == movie)
        {
            Unlink(n);
            delete n;
            found = true;
        }
        n = next;
    }
    return found;
}

MovieInstance* InterfaceRenderManager::AddMovie(const char* name, bool flagA, bool flagB, uint32_t width,
                                                uint32_t height, const uint32_t* layers, uint32_t layerCount, float scale,
                                                float tolerance, int32_t priority)
{
    if (!m_loader)
        return nullptr;
    MovieDefinition* definition = m_loader->FindOrLoad(name, 0);
    uikit::RenderCommandQueue* queue = m_context ? m_context->Consumer() : nullptr;
    MovieInstance* movie = m_loader->CreateMovie(definition, this, width, height, priority, scale, tolerance, flagA,
                                                 flagB, m_context, queue);
    // The reference from FindOrLoad is given back whether or not a movie was made; the instance's
    // constructor asks the loader for one of its own.
    m_loader->Release(definition);
    if (!movie)
        return nullptr;
    Node* node = new (std::nothrow) Node{nullptr, nullptr, movie};
    if (!node)
    {
        delete movie;
        return nullptr;
    }
    // The layer ids in ascending order, whatever order the caller gave.
    fTreeMap<uint32_t, uint8_t> ordered;
    // Repeated ids collapse into one key: {5, 0, 5} gives 0 and then 5, so the movie gets one node
    // in each layer.
    for (uint32_t i = 0; i < layerCount; ++i)
        ordered.FindOrAdd(layers[i]);
    {
        fScopedTaskLock lists(m_listLock);
        InsertBefore(&m_movies, node);
        m_movieCount.fetch_add(1, std::memory_order_relaxed);
    }
    // Layer by layer: a walk between two of them draws the movie in the layers it is in already.
    for (auto& layer : ordered)
        InsertIntoLayer(movie, layer.Key(), priority);
    return movie;
}

void InterfaceRenderManager::RemoveMovie(MovieInstance* movie)
{
    if (!movie)
        return;
    // The draw lock first: a walk in progress may be drawing the movie, which goes below.
    fScopedTaskLock walks(m_drawLock);
    {
        fScopedTaskLock lists(m_listLock);
        RemoveFromLayersLocked(movie);
        if (FreeNodesOf(&m_movies, movie))
            m_movieCount.fetch_sub(1, std::memory_order_relaxed);
    }
    // The draw list keeps its nodes after a walk ends, until the next walk empties it, so a
    // finished walk can still have left a node for this movie. The draw lock guards this list, not
    // the list lock.
    FreeNodesOf(&m_draw, movie);
    // Deleted after the list lock is released, because the destructor takes the movie's own lock
    // and the two must not be held together.
    delete movie;
}

void InterfaceRenderManager::InsertIntoLayer(MovieInstance* movie, uint32_t layer, int32_t priority)
{
    fScopedTaskLock lists(m_listLock);
    Node** head = m_layers.FindValue(layer);
    if (!head)
    {
        Node* created = new (std::nothrow) Node;
        if (!created)
            return;
        InitHead(created);
        m_layers.Insert(layer, created);
        m_resort.FindOrAdd(layer) = 0;
        head = m_layers.FindValue(layer);
    }
    Node* node = new (std::nothrow) Node{nullptr, nullptr, movie};
    if (!node)
        return;
    // Entries of equal or higher priority are passed over, so a newcomer goes behind its equals:
    // adding 5 to 10, 5, 5, 1 puts it right before the 1. Reaching the head means appending. If
    // the layer still waits for a resort, its flag stays set and the later sort corrects the
    // place.
    Node* at = (*head)->next;
    while (at != *head && at->movie->Priority() >= priority)
        at = at->next;
    InsertBefore(at, node);
}

void InterfaceRenderManager::RemoveFromLayers(MovieInstance* movie)
{
    fScopedTaskLock walks(m_drawLock);
    fScopedTaskLock lists(m_listLock);
    RemoveFromLayersLocked(movie);
}

void InterfaceRenderManager::RemoveFromLayersLocked(MovieInstance* movie)
{
    for (auto* layer = m_layers.Begin(); layer != m_layers.End();)
    {
        Node* head = layer->Value();
        FreeNodesOf(head, movie);
        // An emptied layer loses its flag, head and map entry together. The flag goes first, while
        // the layer's key can still be read, and Erase returns the position to go on from.
        if (head->next == head)
        {
            m_resort.EraseKey(layer->Key());
            delete head;
            layer = m_layers.Erase(layer);
        }
        else
        {
            layer = m_layers.Next(layer);
        }
    }
}

void InterfaceRenderManager::MarkForResort(MovieInstance* movie)
{
    fScopedTaskLock lists(m_listLock);
    for (auto& layer : m_layers)
        for (Node* n = layer.Value()->next; n != layer.Value(); n = n->next)
            if (n->movie == movie)
            {
                // One node is enough to mark the layer, so the break ends this list and the outer
                // loop goes on with the next layer. No sorting happens here.
                m_resort.FindOrAdd(layer.Key()) = 1;
                break;
            }
}

void InterfaceRenderManager::SortByPriority(Node* head)
{
    // Bottom-up merge sort over the list's nodes: a node moves in front of another only when its
    // priority is strictly greater, so equal priorities keep their order.
    uint32_t count = 0;
    for (Node* n = head->next; n != head; n = n->next)
        ++count;
    if (count < 2)
        return;
    Node** nodes = new (std::nothrow) Node*[count];
    Node** scratch = new (std::nothrow) Node*[count];
    if (!nodes || !scratch)
    {
        delete[] nodes;
        delete[] scratch;
        return;
    }
    uint32_t i = 0;
    for (Node* n = head->next; n != head; n = n->next)
        nodes[i++] = n;
    // Runs of length width are merged in pairs, and the length doubles each pass. Priorities 1, 3,
    // 3, 2 become 3, 1 and 3, 2 after the first pass and 3, 3, 2, 1 after the second, with the two
    // 3s still in their first order.
    for (uint32_t width = 1; width < count; width *= 2)
    {
        for (uint32_t left = 0; left < count; left += 2 * width)
        {
            // Both ends are clamped to count: with 5 nodes and width 2, the last pair has left 4
            // and both mid and right 5, so its lone node is just copied across.
            const uint32_t mid = left + width < count ? left + width : count;
            const uint32_t right = left + 2 * width < count ? left + 2 * width : count;
            uint32_t a = left, b = mid, out = left;
            while (a < mid && b < right)
                scratch[out++] = nodes[b]->movie->Priority() > nodes[a]->movie->Priority() ? nodes[b++] : nodes[a++];
            while (a < mid)
                scratch[out++] = nodes[a++];
            while (b < right)
                scratch[out++] = nodes[b++];
        }
        // After the swap, nodes has the merged order and scratch the old one, so the result is in
        // nodes after any number of passes.
        Node** swap = nodes;
        nodes = scratch;
        scratch = swap;
    }
    InitHead(head);
    for (i = 0; i < count; ++i)
        InsertBefore(head, nodes[i]);
    delete[] nodes;
    delete[] scratch;
}

void InterfaceRenderManager::RenderScreen(void* colour, void* depth, int32_t, float x, float y)
{
    fScopedTaskLock walk(m_drawLock);
    FreeAll(&m_draw);
    {
        // The walk draws its own copy of layer 0, so that adds and resorts need not wait for it.
        fScopedTaskLock lists(m_listLock);
        // Keys come in ascending order, so layer 0 can only be the first entry. Without it the
        // targets are not touched and the walk is not counted.
        if (m_layers.IsEmpty() || m_layers.Begin()->Key() != 0)
            return;
        Node* head = m_layers.Begin()->Value();
        uint8_t* resort = m_resort.FindValue(0);
        if (resort && *resort)
        {
            SortByPriority(head);
            *resort = 0;
        }
        for (Node* n = head->next; n != head; n = n->next)
            if (Node* copy = new (std::nothrow) Node{nullptr, nullptr, n->movie})
                InsertBefore(&m_draw, copy);
    }
    m_screenWalks.fetch_add(1, std::memory_order_relaxed);
    RenderList(colour, depth, x, y, true);
}

// A draw list of one node lets RenderList serve this case too. Holding the draw lock makes
// RemoveMovie wait until the movie is drawn, and the screen counters stay as they are.
void InterfaceRenderManager::RenderMovie(void* colour, void* depth, MovieInstance* movie)
{
    fScopedTaskLock walk(m_drawLock);
    FreeAll(&m_draw);
    if (Node* node = new (std::nothrow) Node{nullptr, nullptr, movie})
        InsertBefore(&m_draw, node);
    RenderList(colour, depth, 0.0f, 0.0f, false);
}

void InterfaceRenderManager::RenderList(void* colour, void* depth, float x, float y, bool screen)
{
    if (!m_context || !m_context->HAL())
        return;
    RenderHAL* hal = m_context->HAL();
    m_context->SetTargets(colour, depth, x, y);
    hal->BeginScene();
    m_context->SetRendering(true);
    for (Node* n = m_draw.next; n != &m_draw; n = n->next)
    {
        n->movie->Lock();
        m_context->DrawMovie(*n->movie);
        if (screen && n->movie->Visible())
        {
            n->movie->CountScreenDraw();
            m_screenDraws.fetch_add(1, std::memory_order_relaxed);
        }
        n->movie->Unlock();
    }
    hal->EndScene();
    m_context->SetRendering(false);
    // The HAL is left with zero offsets and no targets, so nothing of this walk carries over into
    // later drawing.
    hal->SetOffsets(0.0f, 0.0f);
    hal->SetTargets(nullptr, nullptr);
}

void InterfaceRenderManager::Advance()
{
    fScopedTaskLock targets(m_targetsLock);
    for (UIRenderTargets* set : m_targets)
        set->RenderAll();
}

void InterfaceRenderManager::Composite(f3dTexture* colour, f3dTexture* depth, float x, float y)
{
    RenderScreen(colour, depth, 0, x, y);
}

void InterfaceRenderManager::AttachTargets(UIRenderTargets* targets)
{
    if (!targets)
        return;
    fScopedTaskLock lock(m_targetsLock);
    // A set is listed at most once, so an advance renders it once and DetachTargets can stop at
    // its first match.
    for (UIRenderTargets* set : m_targets)
        if (set == targets)
            return;
    m_targets.PushBack(targets);
}

void InterfaceRenderManager::DetachTargets(UIRenderTargets* targets)
{
    fScopedTaskLock lock(m_targetsLock);
    for (uint64_t i = 0; i < m_targets.Count(); ++i)
        if (m_targets[i] == targets)
        {
            m_targets.Erase(i);
            return;
        }
}

uint32_t InterfaceRenderManager::LayerMovies(uint32_t layer, const MovieInstance** out, uint32_t capacity) const
{
    fScopedTaskLock lists(m_listLock);
    Node* const* head = m_layers.FindValue(layer);
    if (!head)
        return 0;
    uint32_t n = 0;
    // The count covers the whole layer even when out is full: 5 movies with a capacity of 2 write
    // two pointers and return 5, which tells the caller that the array was too small.
    for (Node* node = (*head)->next; node != *head; node = node->next, ++n)
        if (n < capacity)
            out[n] = node->movie;
    return n;
}

bool InterfaceRenderManager::HasLayer(uint32_t layer) const
{
    fScopedTaskLock lists(m_listLock);
    return m_layers.Contains(layer);
}

// Tells whether the layer has a flag entry, not whether a sort is due: an entry of 0 also gives
// true.
bool InterfaceRenderManager::HasResortFlag(uint32_t layer) const
{
    fScopedTaskLock lists(m_listLock);
    return m_resort.Contains(layer);
}

uint32_t InterfaceRenderManager::LayerCount() const
{
    fScopedTaskLock lists(m_listLock);
    return uint32_t(m_layers.Size());
}
}  // namespace movies

// The resource packages interface movies depend on: a movie requests its packages before it
// loads and waits until all are loaded; each package streams by name, and once its stream is
// loaded its resource takes a slot of the package context, which sits in slot 0 of the root
// context that the movie system searches. A package stays while a movie requests it.
// Game thread; the kit resolves through the contexts on its own threads, so the exchange of the
// package context against a larger one happens under the resource lock.
#pragma once

#include "interface/movies/InterfaceSystemFace.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>

class ResourceContext;
class ResourceProvider;

namespace Resource
{
class ContentPackManager;
}

namespace movies
{
class InterfaceMovieSystem;
}

namespace Kestro::UserInterface
{
// The resource streaming service as the packages use it: a stream handle per request.
class UIPackageStreams
{
public:
    virtual ~UIPackageStreams() = default;
    // A handle holding one request on the stream of the name; null when there is no stream.
    virtual void* AddRequest(const SymbolHandle& name) = 0;
    virtual void RemoveRequest(void* stream) = 0;
    virtual bool IsLoaded(void* stream) = 0;
    // The loaded stream's resource.
    virtual ResourceProvider* Resource(void* stream) = 0;
};

// Packages as content packs: a request is one on the pack, loaded is its load state 4.
class ContentPackStreams final : public UIPackageStreams
{
public:
    explicit ContentPackStreams(Resource::ContentPackManager* packs) : m_packs(packs) {}
    void* AddRequest(const SymbolHandle& name) override;
    void RemoveRequest(void* stream) override;
    bool IsLoaded(void* stream) override;
    ResourceProvider* Resource(void* stream) override;

private:
    Resource::ContentPackManager* m_packs;
};

class UIResourcePackages;

class UIResourcePackage
{
public:
    UIResourcePackage(UIResourcePackages* owner, const SymbolHandle& name) : m_name(name), m_owner(owner) {}
    virtual ~UIResourcePackage();
    UIResourcePackage(const UIResourcePackage&) = delete;
    UIResourcePackage& operator=(const UIResourcePackage&) = delete;

    // The first requester loads the package; the last one leaving unloads it, which destroys it.
    void AddRequester(const void* requester);
    void RemoveRequester(const void* requester);
    bool HasRequester(const void* requester) const { return m_requesters.Contains(requester); }

    virtual void Load();
    virtual void Unload();

    void* Stream() const { return m_stream; }
    const SymbolHandle& Name() const { return m_name; }

private:
    fTreeSet<const void*> m_requesters;
    void* m_stream = nullptr;
    SymbolHandle m_name;
    UIResourcePackages* m_owner;
};

class UIResourcePackages : public movies::UIResourceProvider
{
public:
    static constexpr uint32_t kFirstSlotCount = 8;

    // The root context is searched by the movie system given (null: none) while this lives.
    UIResourcePackages(UIPackageStreams* streams, movies::InterfaceMovieSystem* system);
    ~UIResourcePackages() override;
    UIResourcePackages(const UIResourcePackages&) = delete;
    UIResourcePackages& operator=(const UIResourcePackages&) = delete;

    virtual void Request(const void* requester, const SymbolHandle& name);
    // A name without a package is ignored.
    virtual void Release(const void* requester, const SymbolHandle& name);
    bool IsLoaded(const SymbolHandle& name) override;
    virtual bool AreAllLoaded(const void* requester);
    // Gives every package whose stream has loaded a slot, growing the package context by
    // doubling when none is free.
    void Update();

    // The movie manager's face.
    void Load(movies::UIMovie* movie, const SymbolHandle& name, bool) override { Request(movie, name); }
    void Release(movies::UIMovie* movie, const SymbolHandle& name) override { Release(static_cast<const void*>(movie), name); }
    bool IsMovieReady(movies::UIMovie* movie) override { return AreAllLoaded(movie); }

    ResourceContext* RootContext() const { return m_root; }
    ResourceContext* PackageContext() const { return m_context; }
    // The slot of a loaded package, -1 without one.
    int32_t SlotOf(const SymbolHandle& name) const;
    uint32_t PackageCount() const { return uint32_t(m_packages.Size()); }
    UIPackageStreams* Streams() const { return m_streams; }

private:
    friend class UIResourcePackage;
    void Unload(UIResourcePackage* package);
    uint32_t FreeSlot();

    fTreeMap<SymbolHandle, UIResourcePackage*> m_packages;
    fTreeMap<SymbolHandle, uint32_t> m_slots;
    ResourceContext* m_root = nullptr;
    ResourceContext* m_context = nullptr;
    UIPackageStreams* m_streams;
    movies::InterfaceMovieSystem* m_system;
};
}  // namespace Kestro::UserInterface

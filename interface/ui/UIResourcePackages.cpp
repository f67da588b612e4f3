// Package requests, their streams and the slots of the package context.
#include "interface/ui/UIResourcePackages.h"

#include "interface/movies/InterfaceMovieSystem.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/streaming/ContentPack.h"
#include "kestro/src/core/streaming/ContentPackManager.h"

#include <new>

namespace Kestro::UserInterface
{
// Keeps content packs requested while movies need them and publishes the loaded ones as resources.
// Request finds or creates the package of a name and adds the requester; the first requester makes
// the package ask the UIPackageStreams for its stream. Update later puts the resource of a loaded
// stream into a slot of the package context, and only then do IsLoaded and AreAllLoaded count it.
// When the last requester is released, the package is deleted and its slot emptied. The stream
// service is used up to the destructor, so it must outlive the UIResourcePackages.
void* ContentPackStreams::AddRequest(const SymbolHandle& name)
{
    return m_packs && !name.IsNull() ? m_packs->Acquire(name.GetText()) : nullptr;
}

void ContentPackStreams::RemoveRequest(void* stream)
{
    if (stream)
        static_cast<Resource::ContentPack*>(stream)->RemoveRequest();
}

bool ContentPackStreams::IsLoaded(void* stream)
{
    return stream && static_cast<Resource::ContentPack*>(stream)->GetLoadState() == Resource::ContentPack::kLoaded;
}

ResourceProvider* ContentPackStreams::Resource(void* stream)
{
    return stream ? static_cast<Resource::ContentPack*>(stream)->Context() : nullptr;
}

UIResourcePackage::~UIResourcePackage()
{
    if (m_stream && m_owner && m_owner->Streams())
        m_owner->Streams()->RemoveRequest(m_stream);
    m_stream = nullptr;
}

void UIResourcePackage::AddRequester(const void* requester)
{
    // Read before the insert. The set holds a repeated requester once, so two adds by one movie
    // need only one removal.
    const bool first = (m_requesters.Size() == 0);
    m_requesters.Insert(requester);
    if (first)
        Load();
}

void UIResourcePackage::RemoveRequester(const void* requester)
{
    if (!m_requesters.EraseKey(requester))
        return;
    // With an owner, Unload deletes this object, so no member may be touched after the call.
    if ((m_requesters.Size() == 0))
        Unload();
}

void UIResourcePackage::Load()
{
    UIPackageStreams* streams = m_owner ? m_owner->Streams() : nullptr;
    // The new request is taken before the old one is dropped, so a second Load of the same name
    // does not leave the stream without a request in between.
    void* next = streams ? streams->AddRequest(m_name) : nullptr;
    if (m_stream && streams)
        streams->RemoveRequest(m_stream);
    m_stream = next;
}

void UIResourcePackage::Unload()
{
    // Destroys this package.
    if (m_owner)
        m_owner->Unload(this);
}

UIResourcePackages::UIResourcePackages(UIPackageStreams* streams, movies::InterfaceMovieSystem* system)
    : m_streams(streams), m_system(system)
{
    // If either allocation fails, Update does nothing and no package ever gets a slot.
    m_root = new (std::nothrow) ResourceContext(1);
    m_context = new (std::nothrow) ResourceContext(kFirstSlotCount);
    if (m_root && m_context)
        m_root->SetSlot(0, m_context);
    if (m_system && m_root)
        m_system->AddResourceContext(m_root);
}

UIResourcePackages::~UIResourcePackages()
{
    // The movie system stops searching the root before its contents are taken apart.
    if (m_system && m_root)
        m_system->RemoveResourceContext(m_root);
    // Packages unload through this object: take them out first.
    while (!m_packages.IsEmpty())
    {
        UIResourcePackage* package = m_packages.Begin()->Value();
        m_packages.Erase(m_packages.Begin());
        delete package;
    }
    m_slots.Clear();
    {
        ResourceBatch batch;
        if (m_root)
            ::Release(m_root);
        if (m_context)
            ::Release(m_context);
    }
    m_root = m_context = nullptr;
}

void UIResourcePackages::Request(const void* requester, const SymbolHandle& name)
{
    if (name.IsNull())
        return;
    UIResourcePackage*& package = m_packages.FindOrAdd(name);
    if (!package)
        package = new (std::nothrow) UIResourcePackage(this, name);
    if (!package)
    {
        // A null entry must not stay in the map, since the loops over m_packages dereference the
        // value of each entry.
        m_packages.EraseKey(name);
        return;
    }
    package->AddRequester(requester);
}

void UIResourcePackages::Release(const void* requester, const SymbolHandle& name)
{
    if (UIResourcePackage** package = m_packages.FindValue(name))
        (*package)->RemoveRequester(requester);
}

bool UIResourcePackages::IsLoaded(const SymbolHandle& name)
{
    return m_slots.Contains(name);
}

bool UIResourcePackages::AreAllLoaded(const void* requester)
{
    // The test is for a slot, not for the stream: a pack that finished loading after the last
    // Update still counts as waiting. A requester without packages gets true.
    for (auto& entry : m_packages)
        if (entry.Value()->HasRequester(requester) && !m_slots.Contains(entry.Key()))
            return false;
    return true;
}

int32_t UIResourcePackages::SlotOf(const SymbolHandle& name) const
{
    const uint32_t* slot = m_slots.FindValue(name);
    return slot ? int32_t(*slot) : -1;
}

void UIResourcePackages::Unload(UIResourcePackage* package)
{
    // A copy, because the slot lookup below needs the name after the package is deleted.
    const SymbolHandle name = package->Name();
    m_packages.EraseKey(name);
    delete package;
    if (const uint32_t* slot = m_slots.FindValue(name))
    {
        if (m_context)
            m_context->SetSlot(*slot, nullptr);
        m_slots.EraseKey(name);
    }
}

uint32_t UIResourcePackages::FreeSlot()
{
    const uint32_t count = m_context->SlotCount();
    for (uint32_t i = 0; i < count; ++i)
        if (!m_context->Slot(i))
            return i;
    // With all 8 slots taken the new context has 16. The resources keep their indices 0 to 7, so
    // the entries of m_slots stay valid, and 8 is returned as the first new slot.
    ResourceContext* grown = new (std::nothrow) ResourceContext(count * 2);
    if (!grown)
        return count;
    for (uint32_t i = 0; i < count; ++i)
        grown->SetSlot(i, m_context->Slot(i));
    // The kit resolves through slot 0 of the root: the exchange and the old context's release
    // are one locked section, so no resolve sees a context on its way out.
    {
        ResourceBatch batch;
        m_root->SetSlot(0, grown);
        ::Release(m_context);
        m_context = grown;
    }
    return count;
}

void UIResourcePackages::Update()
{
    if (!m_streams || !m_context || !m_root)
        return;
    for (auto& entry : m_packages)
    {
        UIResourcePackage* package = entry.Value();
        if (m_slots.Contains(entry.Key()) || !package->Stream() || !m_streams->IsLoaded(package->Stream()))
            continue;
        const uint32_t slot = FreeSlot();
        // A failed growth also returns 8, but the context then still has 8 slots. The packages
        // left over are tried again at the next Update.
        if (slot >= m_context->SlotCount())
            return;
        m_context->SetSlot(slot, m_streams->Resource(package->Stream()));
        m_slots.FindOrAdd(entry.Key()) = slot;
    }
}
}  // namespace Kestro::UserInterface

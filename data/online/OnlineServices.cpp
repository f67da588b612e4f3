// The hub's lifecycle and its members' orders, and the second member's registry.
#include "data/online/OnlineServices.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/startup/TypeIdCounter.h"

#include <new>

// The online services hub's channel, from the program's channel table.
KESTRO_LOG_CHANNEL_EXTERN(g_logOnlineServices);
// Passes each lifecycle call on to a core and five members in a fixed order, skipping the ones
// that are null. Init also links the hub's two nodes into the host's registries, which from then
// on drive the frame callbacks until Shutdown or the destructor unlinks them. The second member's
// named entries are handled here too: registering creates them, and its per-frame update drops
// those queued for removal.
KESTRO_LOG_CHANNEL(g_logOnlineServices, "OnlineServices");

// The ids are taken during static initialisation in the order of these lines, so moving a line
// changes which interface gets which id.
const uint32_t OnlineServicesLifecycle::kTypeId = g_interfaceIdCounter.Take();
const uint32_t OnlineService1Interface::kTypeId = g_interfaceIdCounter.Take();
const uint32_t OnlineService2Interface::kTypeId = g_interfaceIdCounter.Take();
const uint32_t OnlineService3Interface::kTypeId = g_interfaceIdCounter.Take();
const uint32_t OnlineService4Interface::kTypeId = g_interfaceIdCounter.Take();
const uint32_t OnlineService5Interface::kTypeId = g_interfaceIdCounter.Take();
const uint32_t OnlineServicesInterface::kTypeId = g_interfaceIdCounter.Take();

namespace
{
// The core: the lifecycle interface only, every operation empty.
class OnlineServicesCore final : public OnlineServicesLifecycle
{
public:
    OnlineServicesCore() : m_block(static_cast<uint8_t*>(MemAllocAligned(16, 1))) {}
    ~OnlineServicesCore() override { MemFree(m_block); }

private:
    uint8_t* m_block;
};

// Takes ownership of the service in every case: when the wrapper cannot be allocated the service
// is deleted, and the caller sees the same null as for a missing service.
template <class Wrapper, class Service>
Wrapper* Wrap(Service* service)
{
    if (!service)
        return nullptr;
    auto* w = new (std::nothrow) Wrapper(service);
    if (!w)
        delete service;
    return w;
}

// Turns a missing member into a null lifecycle pointer, so the hub's loops can test the core and
// the wrapped members alike.
template <class Wrapper>
OnlineServicesLifecycle* Life(Wrapper* w)
{
    return w ? w->Lifecycle() : nullptr;
}
} // namespace

// A failed allocation leaves its field null, and the hub then runs without that member.
OnlineServiceSet OnlineServiceSet::Default()
{
    OnlineServiceSet set;
    set.core = new (std::nothrow) OnlineServicesCore();
    set.fourth = new (std::nothrow) OnlineService4();
    set.fifth = new (std::nothrow) OnlineService5();
    set.first = new (std::nothrow) OnlineService1();
    set.second = new (std::nothrow) OnlineService2();
    set.third = new (std::nothrow) OnlineService3();
    return set;
}

OnlineServices::OnlineServices(OnlineServicesHost* application, OnlineServiceSet services)
    : m_core(services.core),
      m_first(Wrap<OnlineServiceWrapper<OnlineService1, OnlineService1Interface>>(services.first)),
      m_second(Wrap<OnlineServiceWrapper<OnlineService2, OnlineService2Interface>>(services.second)),
      m_third(Wrap<OnlineServiceWrapper<OnlineService3, OnlineService3Interface>>(services.third)),
      m_fourth(Wrap<OnlineServiceWrapper<OnlineService4, OnlineService4Interface>>(services.fourth)),
      m_fifth(Wrap<OnlineServiceWrapper<OnlineService5, OnlineService5Interface>>(services.fifth)),
      m_application(application)
{
    // The nodes point at the hub from here on but stay unlinked until Init.
    m_preFrame.listener = this;
    m_postFrame.listener = this;
}

OnlineServices::~OnlineServices()
{
    // Unlinking comes first, so no registry can call into a hub whose members are being deleted.
    // After a Shutdown both calls do nothing. The members' own Shutdown is not called from here.
    m_postFrame.Unlink();
    m_preFrame.Unlink();
    delete m_third;
    delete m_second;
    delete m_first;
    delete m_fifth;
    delete m_fourth;
    delete m_core;
}

void OnlineServices::Init()
{
    for (OnlineServicesLifecycle* member :
         {m_core, Life(m_fourth), Life(m_fifth), Life(m_first), Life(m_second), Life(m_third)})
        if (member)
            member->Init();
    // The members are initialised by now, so no frame callback can reach one too early. Without a
    // host or a registry the hub still works but gets no such callbacks.
    if (!m_application)
        return;
    if (FrameListenerRegistry* pre = m_application->GetPreFrameRegistry())
        pre->LinkAtEnd(PreFrameListenerTypeId(), &m_preFrame);
    if (FrameListenerRegistry* post = m_application->GetPostFrameRegistry())
        post->LinkAtEnd(PostFrameListenerTypeId(), &m_postFrame);
}

void OnlineServices::Shutdown()
{
    m_postFrame.Unlink();
    m_preFrame.Unlink();
    // The exact reverse of the Init order. The members stay allocated until the hub is destroyed.
    for (OnlineServicesLifecycle* member :
         {Life(m_third), Life(m_second), Life(m_first), Life(m_fifth), Life(m_fourth), m_core})
        if (member)
            member->Shutdown();
}

void OnlineServices::Update(float step)
{
    for (OnlineServicesLifecycle* member :
         {m_core, Life(m_fourth), Life(m_fifth), Life(m_first), Life(m_second), Life(m_third)})
        if (member)
            member->Update(step);
}

void OnlineServices::OnPreFrame()
{
    // Here the first member goes ahead of the core, unlike in Init, Update and OnPostFrame.
    for (OnlineServicesLifecycle* member :
         {Life(m_first), m_core, Life(m_fourth), Life(m_fifth), Life(m_second), Life(m_third)})
        if (member)
            member->OnPreFrame();
}

void OnlineServices::OnPostFrame()
{
    for (OnlineServicesLifecycle* member :
         {m_core, Life(m_fourth), Life(m_fifth), Life(m_first), Life(m_second), Life(m_third)})
        if (member)
            member->OnPostFrame();
}

void OnlineService2::Register(const fStringA& name, const fArray<fStringA>& keys)
{
    // An entry that GetEntry created counts as known too, and keeps its flags and values.
    if (m_entries.Contains(name))
        return;
    OnlineServiceEntry& entry = m_entries.FindOrAdd(name);
    entry.values.Clear();
    // A key listed twice ends up as one value.
    for (const fStringA& key : keys)
        entry.values.FindOrAdd(key) = fStringA("DEFAULT");
    entry.flagA = 1;
    entry.flagB = 1;
}

bool OnlineService2::IsRegistered(const fStringA& name)
{
    // Looks up without inserting, so asking about an unknown name leaves the registry unchanged,
    // unlike GetEntry.
    const OnlineServiceEntry* entry = m_entries.FindValue(name);
    return entry && entry->flagA;
}

OnlineServiceEntry& OnlineService2::GetEntry(const fStringA& name) { return m_entries.FindOrAdd(name); }

void OnlineService2::Update(float)
{
    // The index moves on only past a name that stays, because an erase brings another name to the
    // same position. With A, B, C queued and flag A set for A and C, one update leaves B.
    for (uint64_t i = 0; i < m_dropQueue.Count();)
    {
        const fStringA name = m_dropQueue[i];
        // A queued name without an entry gets an empty one here; its flag A is 0, so the name
        // stays queued.
        if (GetEntry(name).flagA)
        {
            m_entries.EraseKey(name);
            m_dropQueue.Erase(i);
        }
        else
            ++i;
    }
}

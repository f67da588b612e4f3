// The application's hub of online services: a core and five service members driven through one
// lifecycle interface (initialise, per-frame update, before and after each frame, shut down).
// Worlds reach the members through the hub's service interface. The members answer constants,
// apart from the second member's registry of named entries and the fifth member's name and
// flags. Every interface opens with its type id, an answer of true and the destructor. Frame
// thread only; nothing here locks.
#pragma once

#include "data/online/FrameListenerRegistry.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

// The lifecycle interface of the hub, its core and every member.
class OnlineServicesLifecycle
{
public:
    static const uint32_t kTypeId;
    virtual uint32_t GetTypeId() const { return kTypeId; }
    virtual bool IsInterface() const { return true; }
    virtual ~OnlineServicesLifecycle() = default;
    virtual void Init() {}
    virtual void Shutdown() {}
    virtual void Update(float step) {}
    virtual void OnPreFrame() {}
    virtual void OnPostFrame() {}
};

class OnlineService1Interface
{
public:
    static const uint32_t kTypeId;
    virtual uint32_t GetTypeId() const { return kTypeId; }
    virtual bool IsInterface() const { return true; }
    virtual ~OnlineService1Interface() = default;
    virtual void Operation1() {}
    virtual void Operation2() {}
};

// An entry of the second member's registry.
struct OnlineServiceEntry
{
    fTreeMap<fStringA, fStringA> values;
    uint8_t flagA = 0;
    uint8_t flagB = 0;
};

class OnlineService2Interface
{
public:
    static const uint32_t kTypeId;
    virtual uint32_t GetTypeId() const { return kTypeId; }
    virtual bool IsInterface() const { return true; }
    virtual ~OnlineService2Interface() = default;
    virtual void Operation1() {}
    virtual void Operation2() {}
    // A new name gets every key mapped to "DEFAULT" and both flags; a known name keeps its entry.
    virtual void Register(const fStringA& name, const fArray<fStringA>& keys) = 0;
    virtual void Operation4() {}
    // Flag A of the entry; false without one.
    virtual bool IsRegistered(const fStringA& name) = 0;
    // The entry, created empty when missing.
    virtual OnlineServiceEntry& GetEntry(const fStringA& name) = 0;
};

class OnlineService3Interface
{
public:
    static const uint32_t kTypeId;
    virtual uint32_t GetTypeId() const { return kTypeId; }
    virtual bool IsInterface() const { return true; }
    virtual ~OnlineService3Interface() = default;
    virtual void Operation1() {}
    virtual void Operation2() {}
};

class OnlineService4Interface
{
public:
    static const uint32_t kTypeId;
    virtual uint32_t GetTypeId() const { return kTypeId; }
    virtual bool IsInterface() const { return true; }
    virtual ~OnlineService4Interface() = default;
    virtual void Operation1() {}
    virtual void Operation2() {}
    virtual void Operation3() {}
    virtual bool Operation4() { return true; }
    virtual bool Operation5() { return true; }
    virtual void Operation6() {}
    virtual bool Operation7() { return false; }
    virtual void Operation8() {}
    // Called by the shell at the start of every frame, after the pre-frame dispatch.
    virtual void OnFrameStart() {}
    virtual bool Operation10() { return true; }
    virtual bool Operation11() { return false; }
};

class OnlineService5Interface
{
public:
    static const uint32_t kTypeId;
    virtual uint32_t GetTypeId() const { return kTypeId; }
    virtual bool IsInterface() const { return true; }
    virtual ~OnlineService5Interface() = default;
    // Takes a name and keeps nothing.
    virtual void SetName(const fStringA& name) {}
    // "Unknown".
    virtual fStringA GetName() { return fStringA("Unknown"); }
    virtual void SetFlagA() = 0;
    virtual void SetFlagB() = 0;
    virtual bool GetFlagA() = 0;
    virtual bool GetFlagA2() = 0;
    virtual bool GetFlagB() = 0;
    virtual bool Operation8() { return true; }
};

// The hub's service interface, the one worlds register among their services.
class OnlineServicesInterface
{
public:
    static const uint32_t kTypeId;
    virtual uint32_t GetTypeId() const { return kTypeId; }
    virtual bool IsInterface() const { return true; }
    virtual ~OnlineServicesInterface() = default;
    virtual OnlineService1Interface* Service1() = 0;
    virtual OnlineService2Interface* Service2() = 0;
    virtual OnlineService3Interface* Service3() = 0;
    virtual OnlineService4Interface* Service4() = 0;
    virtual OnlineService5Interface* Service5() = 0;
};

class OnlineService1 : public OnlineServicesLifecycle, public OnlineService1Interface
{
};

class OnlineService2 : public OnlineServicesLifecycle, public OnlineService2Interface
{
public:
    // Drops the queued names whose entries have flag A; the others stay queued.
    void Update(float step) override;
    void Register(const fStringA& name, const fArray<fStringA>& keys) override;
    bool IsRegistered(const fStringA& name) override;
    OnlineServiceEntry& GetEntry(const fStringA& name) override;

    uint64_t EntryCount() const { return m_entries.Size(); }
    // Names to drop; nothing above adds one.
    fArray<fStringA>& DropQueue() { return m_dropQueue; }

private:
    fTreeMap<fStringA, OnlineServiceEntry> m_entries;
    fArray<fStringA> m_dropQueue;
};

class OnlineService3 : public OnlineServicesLifecycle, public OnlineService3Interface
{
};

class OnlineService4 : public OnlineServicesLifecycle, public OnlineService4Interface
{
};

class OnlineService5 : public OnlineServicesLifecycle, public OnlineService5Interface
{
public:
    void SetFlagA() override { m_flagA = 1; }
    void SetFlagB() override { m_flagB = 1; }
    bool GetFlagA() override { return m_flagA != 0; }
    bool GetFlagA2() override { return m_flagA != 0; }
    bool GetFlagB() override { return m_flagB != 0; }

private:
    uint8_t m_flagA = 0;
    uint8_t m_flagB = 0;
};

// What the hub needs of the application: its frame listener registries.
class OnlineServicesHost
{
public:
    virtual FrameListenerRegistry* GetPreFrameRegistry() = 0;
    virtual FrameListenerRegistry* GetPostFrameRegistry() = 0;

protected:
    ~OnlineServicesHost() = default;
};

// One member: its lifecycle and service interface, over the implementation it owns.
template <class Service, class Interface>
struct OnlineServiceWrapper
{
    explicit OnlineServiceWrapper(Service* implementation) : service(implementation) {}
    ~OnlineServiceWrapper() { delete service; }
    OnlineServiceWrapper(const OnlineServiceWrapper&) = delete;
    OnlineServiceWrapper& operator=(const OnlineServiceWrapper&) = delete;
    OnlineServicesLifecycle* Lifecycle() const { return service; }
    Interface* ServiceInterface() const { return service; }

    Service* service;
};

// The implementations a hub is built from (owned by the hub afterwards); the default set
// makes them in the order core, fourth, fifth, first, second, third.
struct OnlineServiceSet
{
    OnlineServicesLifecycle* core = nullptr;
    OnlineService1* first = nullptr;
    OnlineService2* second = nullptr;
    OnlineService3* third = nullptr;
    OnlineService4* fourth = nullptr;
    OnlineService5* fifth = nullptr;
    static OnlineServiceSet Default();
};

class OnlineServices final : public OnlineServicesLifecycle, public OnlineServicesInterface
{
public:
    // Registers nothing yet.
    explicit OnlineServices(OnlineServicesHost* application, OnlineServiceSet services = OnlineServiceSet::Default());
    // Deletes the third, second, first, fifth and fourth member, then the core; a node still
    // registered is unlinked.
    ~OnlineServices() override;
    OnlineServices(const OnlineServices&) = delete;
    OnlineServices& operator=(const OnlineServices&) = delete;

    // Initialises the members, then registers as pre-frame and post-frame listener.
    void Init() override;
    // Unregisters (post-frame, then pre-frame), then shuts the members down, the core last.
    void Shutdown() override;
    void Update(float step) override;
    void OnPreFrame() override;
    void OnPostFrame() override;

    OnlineService1Interface* Service1() override { return m_first ? m_first->ServiceInterface() : nullptr; }
    OnlineService2Interface* Service2() override { return m_second ? m_second->ServiceInterface() : nullptr; }
    OnlineService3Interface* Service3() override { return m_third ? m_third->ServiceInterface() : nullptr; }
    OnlineService4Interface* Service4() override { return m_fourth ? m_fourth->ServiceInterface() : nullptr; }
    OnlineService5Interface* Service5() override { return m_fifth ? m_fifth->ServiceInterface() : nullptr; }

    // The interface worlds receive.
    OnlineServicesInterface* Interface() { return this; }
    const FrameListenerNode& PreFrameNode() const { return m_preFrame; }
    const FrameListenerNode& PostFrameNode() const { return m_postFrame; }

private:
    OnlineServicesLifecycle* m_core;
    OnlineServiceWrapper<OnlineService1, OnlineService1Interface>* m_first;
    OnlineServiceWrapper<OnlineService2, OnlineService2Interface>* m_second;
    OnlineServiceWrapper<OnlineService3, OnlineService3Interface>* m_third;
    OnlineServiceWrapper<OnlineService4, OnlineService4Interface>* m_fourth;
    OnlineServiceWrapper<OnlineService5, OnlineService5Interface>* m_fifth;
    OnlineServicesHost* m_application;
    FrameListenerNode m_preFrame;
    FrameListenerNode m_postFrame;
};

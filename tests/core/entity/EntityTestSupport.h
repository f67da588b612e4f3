// Test managers and small fakes of the services the component managers call.
#pragma once

#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/memory/fHeap.h"
#include "kestro/src/core/memory/fMemorySystem.h"

#include <map>
#include <string>
#include <vector>

// Allocations made so far from the default heap, the heap of every thread that pushed none.
inline uint64_t DefaultHeapAllocations()
{
    // Large and small-block allocations sit in separate counters, so both are added, and the cast
    // makes the sum 64-bit. A test compares the value before and after a step; the total alone
    // says little, since other code uses the same heap.
    fHeap* heap = fMemorySystem::Instance().DefaultHeap();
    return uint64_t(heap->AllocationCount()) + heap->SmallBlockAllocationCount();
}

// A manager whose features and threads are given as names; every call is logged as "<op> <name>".
class TestManager : public ComponentManagerBase
{
public:
    // Configure walks these lists and turns each name into a feature id. An empty list declares
    // nothing, and both threads default to Any, so a test fills in only what it is about.
    struct Declaration
    {
        std::vector<std::string> provides;
        std::vector<std::string> manual;         // provided, activated manually
        std::vector<std::string> requires_;       // same entity, active before the add
        std::vector<std::string> requiresLater;  // same entity, not required before the add
        std::vector<std::string> onOther;        // on another entity
        ComponentThread addThread = ComponentThread::Any;
        ComponentThread removeThread = ComponentThread::Any;
    };

    // The log is borrowed and may be null, which turns logging off. Otherwise it must outlive the
    // manager, because the destructor still writes to it.
    TestManager(const char* name, Declaration d, std::vector<std::string>* log)
        : ComponentManagerBase(fStringA(name)), m_decl(std::move(d)), m_log(log)
    {
    }
    ~TestManager() override { Log("delete"); }

    // Names are looked up in the registries the manager belongs to, so those must be in place
    // before this runs. Managers that share registries can refer to each other's features by using
    // the same name.
    void Configure() override
    {
        Log("configure");
        auto feature = [&](const std::string& n) { return GetRegistries()->features.FindOrRegister(n.c_str()); };
        for (auto& f : m_decl.provides)
            AddProvidedFeature(feature(f), false, 0);
        for (auto& f : m_decl.manual)
            AddProvidedFeature(feature(f), false, 1);
        for (auto& f : m_decl.requires_)
            AddRequiredFeature(feature(f), false);
        for (auto& f : m_decl.requiresLater)
            AddRequiredFeature(feature(f), true);
        for (auto& f : m_decl.onOther)
            AddRequiredFeatureOnAnotherEntity(feature(f), false);
        SetAddThread(m_decl.addThread);
        SetRemoveThread(m_decl.removeThread);
    }
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override { Log("init"); }
    void Start() override { Log("start"); }
    void Stop() override { Log("stop"); }
    void FreeData() override { Log("free"); }
    void Shutdown() override { Log("shutdown"); }
    void RemoveComponentFromEntities(const fLiteArray<EntityID>&) override {}

private:
    // Start on a manager named A appends "start A". Managers given the same vector interleave
    // their entries, which lets a test check the order of calls across them.
    void Log(const char* op)
    {
        if (m_log)
            m_log->push_back(std::string(op) + " " + GetName().CStr());
    }

    Declaration m_decl;
    std::vector<std::string>* m_log;
};

class FakeEntityManager final : public Entity::EntityManagerInterface
{
public:
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    // The lock counts as held while there are more Lock than Unlock calls. heldDuringReport is
    // overwritten on each report, so it describes only the latest one.
    void ReportFeatureActivation(EntityID entity, int32_t componentId, const FeatureMask& features) override
    {
        activations.push_back({entity, componentId, features});
        heldDuringReport = locks > unlocks;
    }
    void* GetComponentInterface(EntityID, uint32_t) override { return nullptr; }
    void TrimInterfaceTable() override { ++trims; }
    // One question asked outside the lock turns featuresAskedUnderLock false for good. It starts
    // true, so it also stays true when nothing was asked. An entity without an entry gets a
    // default mask.
    FeatureMask ComponentFeatures(EntityID entity) override
    {
        featuresAskedUnderLock = featuresAskedUnderLock && locks > unlocks;
        auto it = features.find(entity);
        return it == features.end() ? FeatureMask() : it->second;
    }
    // What ComponentFeatures answers, by entity.
    std::map<EntityID, FeatureMask> features;
    bool featuresAskedUnderLock = true;

    struct Activation
    {
        EntityID entity;
        int32_t component;
        FeatureMask features;
    };
    std::vector<Activation> activations;
    int locks = 0, unlocks = 0, trims = 0;
    bool heldDuringReport = false;
};

// Specification resources by resource name.
class FakeSpecs final : public Entity::ComponentSpecResolver
{
public:
    // The name is recorded before the lookup, so failed lookups show up in asked too. The returned
    // pointer refers into the map and survives later insertions, but not the removal of its entry.
    const Entity::SpecDefFeatures* ResolveSpecDef(ResourceContext*, const fStringA& name) override
    {
        asked.push_back(name.CStr());
        auto it = specs.find(name.CStr());
        return it == specs.end() ? nullptr : &it->second;
    }
    std::map<std::string, Entity::SpecDefFeatures> specs;
    std::vector<std::string> asked;
};

class FakeScriptTable final : public Entity::ScriptTableReference
{
public:
    // Hands out the same object and only counts. The count starts at 1 for the creator's own
    // reference, and Release never deletes, so a test can keep the object on the stack and read
    // the count afterwards.
    ScriptTableReference* NewReference() override
    {
        ++count;
        return this;
    }
    void Release() override { --count; }
    int count = 1;
};

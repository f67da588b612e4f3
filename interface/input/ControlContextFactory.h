// Makes control contexts with serial numbers from its own counter (from 0), unregistered and with
// a reference count of 0: the caller takes the first reference.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ControlContext;
class ControlSystem;
class fLockFreePool;
class LogicalControlManager;
class SaveUser;

class ControlContextFactory
{
public:
    // The contexts take their state nodes from stateNodes (blocks of
    // ControlContext::kStateNodeBytes), which outlives them.
    ControlContextFactory(const LogicalControlManager* definitions, ControlSystem* system, fLockFreePool* stateNodes)
        : m_definitions(definitions), m_system(system), m_stateNodes(stateNodes)
    {
    }
    virtual ~ControlContextFactory() = default;

    // The devices of one player through its device map (none without a player).
    virtual ControlContext* CreatePlayerContext(const fStringA& name, SaveUser* player,
                                                const fTreeMap<int32_t, uint32_t>* deviceMap, int32_t priority);
    // Every device.
    virtual ControlContext* CreateGlobalContext(const fStringA& name, int32_t priority);
    // Debug contexts are not made in this program.
    virtual ControlContext* CreateDebugContext(const fStringA&) { return nullptr; }

    int32_t CreatedCount() const { return m_nextSerial; }

private:
    ControlContext* Create(const fStringA& name, int32_t priority);

    const LogicalControlManager* m_definitions;
    ControlSystem* m_system;
    fLockFreePool* m_stateNodes;
    int32_t m_nextSerial = 0;
};

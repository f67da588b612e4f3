// Creation of player and global control contexts.
#include "interface/input/ControlContextFactory.h"

#include "interface/input/ControlContext.h"

// Both public creators go through Create for the serial and the priority, then choose the device
// set: one player's devices through its map, or all devices with neither player nor map.
ControlContext* ControlContextFactory::Create(const fStringA& name, int32_t priority)
{
    // The post-increment gives the first context serial 0 and leaves the counter at the number
    // made.
    auto* context = new ControlContext(name, m_nextSerial++, m_definitions, m_system, m_stateNodes);
    context->SetPriority(priority);
    return context;
}

ControlContext* ControlContextFactory::CreatePlayerContext(const fStringA& name, SaveUser* player,
                                                          const fTreeMap<int32_t, uint32_t>* deviceMap, int32_t priority)
{
    ControlContext* context = Create(name, priority);
    context->SetDeviceSet(ControlContext::DeviceSetKind::Player, player, deviceMap);
    return context;
}

ControlContext* ControlContextFactory::CreateGlobalContext(const fStringA& name, int32_t priority)
{
    ControlContext* context = Create(name, priority);
    context->SetDeviceSet(ControlContext::DeviceSetKind::All, nullptr, nullptr);
    return context;
}

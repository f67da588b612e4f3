// The control table, the context stack and the contexts' lookups.
#include "interface/input/ControlSystem.h"

#include <new>

ControlContext::ControlContext(ControlSystem* system, uint32_t id, const fStringA& name, fRefHandle<SaveUser> player,
                               PlayerFilter filter, uint32_t value)
    : m_system(system), m_id(id), m_name(name), m_player(static_cast<fRefHandle<SaveUser>&&>(player)), m_filter(filter),
      m_value(value)
{
    m_system->m_live.PushBack(this);
}

// Never registered here: the stack's reference keeps a registered context alive.
ControlContext::~ControlContext()
{
    if (m_system)
        m_system->m_live.RemoveAll(this);
}

uint32_t ControlContext::Register()
{
    if (m_registered)
        return 1;
    m_registered = true;
    if (m_system)
    {
        m_system->m_stack.PushBack(this);
        AddRef();
    }
    return 0;
}

void ControlContext::Unregister()
{
    if (!m_registered)
        return;
    m_registered = false;
    if (m_system)
    {
        m_system->m_stack.RemoveAll(this);
        Release();
    }
}

LogicalControlState* ControlContext::Find(const fStringA& name, LogicalControlKind kind) const
{
    LogicalControlState* control = m_system ? m_system->Find(name) : nullptr;
    return control && control->Kind() == kind ? control : nullptr;
}

ILogicalButton* ControlContext::GetButton(const fStringA& name) const
{
    return Find(name, LogicalControlKind::Button);
}

ILogicalValue* ControlContext::GetValue(const fStringA& name) const
{
    return Find(name, LogicalControlKind::Value);
}

ILogicalAxis* ControlContext::GetAxis(const fStringA& name) const
{
    return Find(name, LogicalControlKind::Axis);
}

ILogicalPosition* ControlContext::GetPosition(const fStringA& name) const
{
    return Find(name, LogicalControlKind::Position);
}

fRefHandle<ControlContext> ControlContextManager::CreatePlayerControlContext(const fStringA& name,
                                                                             fRefHandle<SaveUser> player, uint32_t value)
{
    ControlContext* context = new (std::nothrow) ControlContext(
        &m_system, m_nextId, name, static_cast<fRefHandle<SaveUser>&&>(player), ControlContext::PlayerFilter::OnePlayer,
        value);
    if (context)
        ++m_nextId;
    return fRefHandle<ControlContext>(context);
}

fRefHandle<ControlContext> ControlContextManager::CreateGlobalControlContext(const fStringA& name, uint32_t value,
                                                                             fRefHandle<SaveUser> invalidPlayer)
{
    ControlContext* context = new (std::nothrow)
        ControlContext(&m_system, m_nextId, name, static_cast<fRefHandle<SaveUser>&&>(invalidPlayer),
                       ControlContext::PlayerFilter::AnyPlayer, value);
    if (context)
        ++m_nextId;
    return fRefHandle<ControlContext>(context);
}

ControlSystem::~ControlSystem()
{
    for (ControlContext* context : m_live)
    {
        context->m_system = nullptr;
        context->m_registered = false;
    }
    // The stack's references go last: a context they free no longer reaches this system's lists.
    fArray<ControlContext*> stack(static_cast<fArray<ControlContext*>&&>(m_stack));
    for (ControlContext* context : stack)
        context->Release();
    for (auto it = m_controls.begin(); it != m_controls.end(); ++it)
        delete it->Value();
}

LogicalControlState* ControlSystem::AddControl(const char* name, LogicalControlKind kind)
{
    const fStringA key(name);
    if (LogicalControlState** existing = m_controls.FindValue(key))
        return (*existing)->Kind() == kind ? *existing : nullptr;
    auto* control = new (std::nothrow) LogicalControlState(key, kind);
    if (control && !m_controls.Insert(key, control).second)
    {
        delete control;
        return nullptr;
    }
    return control;
}

LogicalControlState* ControlSystem::Find(const fStringA& name) const
{
    LogicalControlState* const* control = m_controls.FindValue(name);
    return control ? *control : nullptr;
}

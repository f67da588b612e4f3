// The "Options" shared object.
#include "Src/Game/Interface/InterfaceOptionsBinding.h"

#include "Src/Game/Settings/PlayerSettings.h"

InterfaceOptionsBinding::InterfaceOptionsBinding(UISharedObjectStore* store, const InterfaceOptions& options)
    : m_options("Options"), m_style("style"), m_accent("accent"), m_scale("scale"), m_store(store)
{
    if (!m_store)
        return;
    UIDataValueRef object = UIDataValue::CreateObject();
    if (!object)
        return;
    UIDataValue::SetMemberSymbol(object, m_style, UIDataValue::CreateString("lightStyle"));
    UIDataValue::SetMemberSymbol(object, m_accent, UIDataValue::CreateUInt(options.accentColour));
    UIDataValue::SetMemberSymbol(object, m_scale, UIDataValue::CreateFloat(options.scale));
    m_store->AddListener(m_options, this, object);
}

InterfaceOptionsBinding::~InterfaceOptionsBinding()
{
    if (m_store)
        m_store->RemoveListener(m_options, this);
}

void InterfaceOptionsBinding::SetAccent(uint32_t accent)
{
    if (!m_store)
        return;
    if (UIDataValueRef value = UIDataValue::CreateUInt(accent))
        m_store->SetProperty(m_options, m_accent, value);
}

void InterfaceOptionsBinding::SetScale(float scale)
{
    if (!m_store)
        return;
    if (UIDataValueRef value = UIDataValue::CreateFloat(scale))
        m_store->SetProperty(m_options, m_scale, value);
}

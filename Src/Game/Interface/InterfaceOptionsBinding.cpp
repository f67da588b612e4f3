// The "Options" shared object.
#include "Src/Game/Interface/InterfaceOptionsBinding.h"

#include "Src/Game/Settings/PlayerSettings.h"

InterfaceOptionsBinding::InterfaceOptionsBinding(UISharedObjectStore* store, const InterfaceOptions& options)
    : m_options("Options"), m_style("style"), m_accent("accent"), m_scale("scale"), m_store(store)
{
    if (!m_store)
        return;
    UIDataValue* object = UIDataValue::CreateObject();
    if (!object)
        return;
    auto member = [&](const SymbolHandle& name, UIDataValue* value) {
        if (value)
        {
            object->SetMember(name, value);
            value->Release();
        }
    };
    member(m_style, UIDataValue::CreateString("lightStyle"));
    member(m_accent, UIDataValue::CreateUInt(options.accentColour));
    member(m_scale, UIDataValue::CreateFloat(options.scale));
    m_store->AddListener(m_options, this, object);
    object->Release();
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
    if (UIDataValue* value = UIDataValue::CreateUInt(accent))
    {
        m_store->SetProperty(m_options, m_accent, value);
        value->Release();
    }
}

void InterfaceOptionsBinding::SetScale(float scale)
{
    if (!m_store)
        return;
    if (UIDataValue* value = UIDataValue::CreateFloat(scale))
    {
        m_store->SetProperty(m_options, m_scale, value);
        value->Release();
    }
}

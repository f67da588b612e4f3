// The "Options" shared object.
#include "Src/Game/Interface/InterfaceOptionsBinding.h"

#include "Src/Game/Settings/PlayerSettings.h"
#include "interface/movies/UIDataValue.h"
#include "interface/movies/UISharedObjectStore.h"

// Mirrors two option values into a shared object and keeps its own copies, so they outlast any
// store. The constructor and destructor both go through Attach, which moves the listener from one
// store to the next.
InterfaceOptionsBinding::InterfaceOptionsBinding(movies::UISharedObjectStore* store, const InterfaceOptions& options)
    : m_options("Options"), m_style("style"), m_accent("accent"), m_scale("scale"), m_accentValue(options.accentColour),
      m_scaleValue(options.scale)
{
    Attach(store);
}

InterfaceOptionsBinding::~InterfaceOptionsBinding()
{
    // Removes this listener from the store, which must therefore still exist here or have been
    // detached earlier.
    Attach(nullptr);
}

void InterfaceOptionsBinding::Attach(movies::UISharedObjectStore* store)
{
    // Has to use the old pointer before it is replaced. Attaching the same store again leaves and
    // rejoins it.
    if (m_store)
        m_store->RemoveListener(m_options, this);
    m_store = store;
    if (!m_store)
        return;
    UIDataValueRef object = UIDataValue::CreateObject();
    if (object)
    {
        UIDataValue::SetMemberSymbol(object, m_style, UIDataValue::CreateString("lightStyle"));
        UIDataValue::SetMemberSymbol(object, m_accent, UIDataValue::CreateUInt(m_accentValue));
        UIDataValue::SetMemberSymbol(object, m_scale, UIDataValue::CreateFloat(m_scaleValue));
    }
    // Read before the object is moved into the call below.
    const bool initialise = bool(object);
    m_store->AddListener(m_options, this, initialise, static_cast<UIDataValueRef&&>(object));
}

void InterfaceOptionsBinding::SetAccent(uint32_t accent)
{
    // Kept even while detached, so the next Attach publishes it.
    m_accentValue = accent;
    if (m_store)
        m_store->SetProperty(m_options, m_accent, this, UIDataValue::CreateUInt(accent));
}

void InterfaceOptionsBinding::SetScale(float scale)
{
    m_scaleValue = scale;
    if (m_store)
        m_store->SetProperty(m_options, m_scale, this, UIDataValue::CreateFloat(scale));
}

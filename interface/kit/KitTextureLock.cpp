// The kit's texture lock object: its spinning lock, its texture list and its empty event.
#include "interface/kit/KitTextureLock.h"

namespace uikit
{
void TextureLock::Lock()
{
    for (uint32_t i = 0; i < m_spinCount; ++i)
    {
        if (m_section.TryLock())
            return;
        fSpinBackoff(1);
    }
    m_section.Lock();
}

const void* TextureLock::Manager()
{
    ScopedTextureLock hold(*this);
    return m_manager;
}

void TextureLock::ForgetManager()
{
    ScopedTextureLock hold(*this);
    m_manager = nullptr;
}

bool TextureLock::Link(TextureLink& texture)
{
    ScopedTextureLock hold(*this);
    if (texture.m_lock)
        return false;
    AddRef();
    texture.m_lock = this;
    texture.m_prev = nullptr;
    texture.m_next = m_first;
    if (m_first)
        m_first->m_prev = &texture;
    m_first = &texture;
    ++m_count;
    return true;
}

bool TextureLock::Detach(TextureLink& texture)
{
    {
        ScopedTextureLock hold(*this);
        if (texture.m_lock != this)
            return false;
        if (texture.m_prev)
            texture.m_prev->m_next = texture.m_next;
        else
            m_first = texture.m_next;
        if (texture.m_next)
            texture.m_next->m_prev = texture.m_prev;
        texture.m_lock = nullptr;
        texture.m_prev = texture.m_next = nullptr;
        if (--m_count == 0)
            m_empty.WakeAll();
    }
    // The texture's reference: this may be the last one.
    Release();
    return true;
}

uint32_t TextureLock::LinkedCount()
{
    ScopedTextureLock hold(*this);
    return m_count;
}

void TextureLock::WaitUntilNoneLinked()
{
    // fConditionWait needs the section held once: a caller holding it already would sleep with
    // it held, so the wait is only for callers outside it.
    m_section.Lock();
    while (m_count != 0)
        fConditionWait(m_empty, m_section);
    m_section.Unlock();
}
}  // namespace uikit

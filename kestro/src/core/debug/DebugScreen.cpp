// Debug-screen registry, the bounded page printf and the line mapping of page groups.
#include "kestro/src/core/debug/DebugScreen.h"

#include "kestro/src/core/debug/DebugInspectOutput.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/core/log/fLog.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <strings.h>

KESTRO_LOG_CHANNEL(g_logDebugScreens, "DebugScreens");

namespace
{
DebugScreenNode g_screenListHead{&g_screenListHead, &g_screenListHead};
// The shown screen and page; both under the registry lock.
DebugScreen* g_shownScreen = nullptr;
uint32_t g_currentPage = 0;
fCriticalSection& RegistryLock()
{
    static fCriticalSection lock;
    return lock;
}
}

DebugScreenNode* DebugScreen::RegistryHead()
{
    return &g_screenListHead;
}

void DebugScreen::LockRegistry()
{
    RegistryLock().Lock();
}

void DebugScreen::UnlockRegistry()
{
    RegistryLock().Unlock();
}

DebugScreen::DebugScreen() : m_owner(this)
{
    m_node.screen = this;
    fScopedLock lock(RegistryLock());
    m_node.next = &g_screenListHead;
    m_node.prev = g_screenListHead.prev;
    g_screenListHead.prev->next = &m_node;
    g_screenListHead.prev = &m_node;
}

DebugScreen::~DebugScreen()
{
    Unregister();
}

void DebugScreen::Unregister()
{
    fScopedLock lock(RegistryLock());
    if (g_shownScreen == this)
    {
        g_shownScreen = nullptr;
        g_currentPage = 0;
    }
    if (!m_node.next)
        return;
    m_node.prev->next = m_node.next;
    m_node.next->prev = m_node.prev;
    m_node.next = nullptr;
    m_node.prev = nullptr;
}

bool DebugScreen::SwitchTo(const char* name, const char* page, fStringA& displayName)
{
    fScopedLock lock(RegistryLock());
    DebugScreen* found = nullptr;
    for (DebugScreenNode* n = g_screenListHead.next; n != &g_screenListHead && !found; n = n->next)
    {
        const fStringA screenName = n->screen->GetName();
        if (name && screenName.CStr() && strcasecmp(screenName.CStr(), name) == 0)
            found = n->screen;
    }
    if (!found)
        return false;
    uint32_t pageIndex = 0;
    for (uint32_t i = 0, count = found->GetPageCount(); page && *page && i < count; ++i)
    {
        DebugPage* p = found->GetPage(i);
        const fStringA pageName = p ? p->GetName() : fStringA();
        if (pageName.CStr() && strcasecmp(pageName.CStr(), page) == 0)
        {
            pageIndex = i;
            break;
        }
    }
    if (g_shownScreen && g_shownScreen != found)
        g_shownScreen->SetEnabled(0);
    g_shownScreen = found;
    g_currentPage = pageIndex;
    found->SetEnabled(1);
    displayName = found->GetName();
    return true;
}

DebugScreen* DebugScreen::Current()
{
    fScopedLock lock(RegistryLock());
    return g_shownScreen;
}

uint32_t DebugScreen::CurrentPage()
{
    fScopedLock lock(RegistryLock());
    return g_currentPage;
}

void DebugScreen::Attach(void* object, void* (*getDebugInterface)(void* object, uint32_t typeId))
{
    OnAttach(getDebugInterface ? getDebugInterface(object, kDebugScreenTypeId) : nullptr);
}

uint32_t DebugScreen::RegisteredCount()
{
    uint32_t n = 0;
    ForEach([&n](DebugScreen*) { ++n; });
    return n;
}

void* DebugPage::Printf(DebugPage* page, void* context, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const fStringA text = FormatDebugLine(format, args);
    va_end(args);
    page->AddLine(context, text);
    return context;
}

DebugPage* DebugPageGroup::ChildForLine(uint64_t line)
{
    if (m_children.IsEmpty())
        return m_current;
    uint64_t total = 0;
    for (auto& node : m_children)
    {
        node.Value() = static_cast<int32_t>(total);
        total += node.Key()->LineCount();
    }
    m_totalLines = total;
    DebugPage* owner = nullptr;
    for (auto& node : m_children)
        if (static_cast<uint64_t>(node.Value()) <= line)
            owner = node.Key();
    m_current = owner;
    return owner;
}

uint64_t DebugPageGroup::LineCount()
{
    uint64_t total = 0;
    for (auto& node : m_children)
        total += node.Key()->LineCount();
    return total;
}

fStringA DebugPageGroup::GetLine(uint64_t line)
{
    DebugPage* child = ChildForLine(line);
    int32_t* first = child ? m_children.FindValue(child) : nullptr;
    if (!first)
        return fStringA();
    const fStringA label = child->GetLabel();
    const fStringA text = child->GetLine(line - static_cast<uint64_t>(*first));
    if (!label.IsEmpty() && !text.IsEmpty())
    {
        const fStringA withSeparator = fStringA::Concat(label.CStr(), label.Length(), " : ", 3);
        return fStringA::Concat(withSeparator.CStr(), withSeparator.Length(), text.CStr(), text.Length());
    }
    return fStringA::Concat(label.CStr(), label.Length(), text.CStr(), text.Length());
}

void DebugPageGroup::OnLineAction(uint64_t line, uint64_t argument)
{
    DebugPage* child = ChildForLine(line);
    if (int32_t* first = child ? m_children.FindValue(child) : nullptr)
        child->OnLineAction(line - static_cast<uint64_t>(*first), argument);
}

uint32_t DebugPageGroup::GetLineInfo(uint64_t line, uint32_t* a, uint32_t* b)
{
    DebugPage* child = ChildForLine(line);
    if (int32_t* first = child ? m_children.FindValue(child) : nullptr)
        return child->GetLineInfo(line - static_cast<uint64_t>(*first), a, b);
    *a = 0;
    *b = 0;
    return 0;
}

void DebugPageGroup::OnSelect(uint64_t argument)
{
    if (m_current)
        m_current->OnSelect(argument);
}

void DebugPageGroup::OnDeselect(uint64_t argument)
{
    if (m_current)
        m_current->OnDeselect(argument);
}

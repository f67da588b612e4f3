// Node lifetime in the served tree: linking at the front of the parent's children, release at
// count 0, and detaching that also lets go of the parent.
#include "network/f9PNode.h"

#include <atomic>
#include <cstring>
#include <new>

namespace
{
std::atomic<uint64_t> g_next9PQidPath{0};
} // namespace

f9PNode::f9PNode(f9PNode* parent, const char* name, uint32_t mode, uint64_t tag)
    : m_parent(parent), m_owner(parent ? parent->m_owner : nullptr), m_tag(tag), m_name(name), m_mode(mode)
{
    m_qid.type = static_cast<uint8_t>(mode >> 24);
    m_qid.version = 0;
    m_qid.path = g_next9PQidPath.fetch_add(1, std::memory_order_relaxed) + 1;
}

f9PNode* f9PNode::FindChild(const char* name, uint64_t length) const
{
    for (f9PNode* child = m_firstChild; child; child = child->m_next)
        if (child->m_name.Length() == length && std::memcmp(child->m_name.CStr(), name, length) == 0)
            return child;
    return nullptr;
}

f9PNode* f9PNode::Make(f9PNode* parent, const char* name, uint32_t mode, uint64_t tag)
{
    if (parent && parent->FindChild(name, std::strlen(name)))
        return nullptr;
    f9PNode* node = new (std::nothrow) f9PNode(parent, name, mode, tag);
    if (!node)
        return nullptr;
    // The tree's reference and the creator's.
    node->m_refs = 2;
    if (parent)
    {
        parent->AddRef();
        node->m_next = parent->m_firstChild;
        if (parent->m_firstChild)
            parent->m_firstChild->m_prev = node;
        parent->m_firstChild = node;
        node->m_linked = true;
    }
    else
    {
        // A root is nobody's child: only its creator holds it.
        node->m_refs = 1;
    }
    return node;
}

f9PNode* f9PNode::MakeDirectory(f9PNode* parent, const char* name, int32_t permission, uint64_t tag)
{
    if (!name)
        return nullptr;
    const uint32_t p = static_cast<uint32_t>(permission);
    return Make(parent, name, 0x800001F8u | (p & 7) | ((p >> 2) & 1), tag);
}

f9PNode* f9PNode::MakeFile(f9PNode* parent, const char* name, int32_t permission, uint64_t tag)
{
    if (!parent || !name || !*name || permission < 0)
        return nullptr;
    return Make(parent, name, 0x1B0u | (static_cast<uint32_t>(permission) & 7), tag);
}

void f9PNode::Unlink()
{
    if (!m_linked)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    else if (m_parent)
        m_parent->m_firstChild = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    m_prev = m_next = nullptr;
    m_linked = false;
}

void f9PNode::Release()
{
    if (m_refs == 0 || --m_refs != 0)
        return;
    if (m_owner)
        m_owner->Released(*this);
    Unlink();
    f9PNode* parent = m_parent;
    m_parent = nullptr;
    delete this;
    if (parent)
        parent->Release();
}

bool f9PNode::Detach()
{
    if (m_firstChild)
        return false;
    if (!m_linked)
        return true;
    Unlink();
    f9PNode* parent = m_parent;
    m_parent = nullptr;
    // The tree's reference goes before the parent's, which this node may be keeping alive.
    Release();
    if (parent)
        parent->Release();
    return true;
}

void f9PNode::FreeSubtree()
{
    // Keep this node alive while its children go (each holds a reference on it).
    while (f9PNode* child = m_firstChild)
    {
        child->AddRef();
        child->FreeSubtree();
    }
    Detach();
    Release();
}

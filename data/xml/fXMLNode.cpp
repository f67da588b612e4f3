// Node lists, attribute lists, element nodes and the element lookup value. Every list array
// comes from the owning store's bump region (the heap for lists without a store).
#include "data/xml/fXMLNode.h"

#include "data/xml/fXMLStore.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cstring>
#include <new>

namespace
{
// Shared by the node and attribute lists. On failure the array, count and capacity are untouched,
// so the list stays usable. The new capacity must be at least count, since that many pointers are
// copied.
template <typename T>
bool GrowArray(fXMLStore* store, T**& items, uint32_t count, uint32_t& capacity, uint32_t newCapacity)
{
    // The new array is taken before the old one goes back, so an outgrown array stays in the
    // bump region; only the most recent allocation could be reused.
    auto** fresh = static_cast<T**>(fXMLStore::Allocate(store, uint64_t(newCapacity) * sizeof(T*)));
    if (!fresh)
        return false;
    if (count)
        std::memcpy(fresh, items, count * sizeof(T*));
    fXMLStore::Free(store, items);
    items = fresh;
    capacity = newCapacity;
    return true;
}

// Gives 4, 8, 16 from an empty list; after an exact Reserve(3) the next step is 6.
uint32_t GrownCapacity(uint32_t capacity)
{
    uint32_t doubled = capacity * 2;
    return doubled < 4 ? 4 : doubled;
}
} // namespace

// For a child list the derived destructor has already deleted the nodes, so just the array is left
// to free here.
fXMLNodeList::~fXMLNodeList()
{
    if (m_items)
        fXMLNodeList::Clear();
}

void fXMLNodeList::Clear()
{
    fXMLStore::Free(m_store, m_items);
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

bool fXMLNodeList::Grow() { return GrowArray(m_store, m_items, m_count, m_capacity, GrownCapacity(m_capacity)); }

void fXMLChildList::DeleteNodes()
{
    for (uint32_t i = 0; i < m_count; ++i)
        fXMLNode::Delete(m_items[i]);
    // The array is kept, but a zero count stops a later pass from deleting the same nodes again.
    m_count = 0;
}

void fXMLChildList::Clear()
{
    // The nodes go first, because the base Clear frees the array that points at them.
    DeleteNodes();
    fXMLNodeList::Clear();
}

// On a miss out is left as it was, so callers set it to null beforehand.
bool fXMLAttributeList::Find(const char* name, fXMLAttribute** out) const
{
    for (uint32_t i = 0; i < m_count; ++i)
        if (fXMLNode::NameMatches(m_items[i]->GetName(), name))
        {
            if (out)
                *out = m_items[i];
            return true;
        }
    return false;
}

bool fXMLAttributeList::Grow(uint32_t capacity)
{
    return GrowArray(m_store, m_items, m_count, m_capacity, capacity);
}

// Allocates exactly n entries without doubling, and never shrinks.
bool fXMLAttributeList::Reserve(uint32_t n) { return m_capacity >= n || Grow(n); }

bool fXMLAttributeList::Add(fXMLAttribute** out)
{
    // Room is made before the attribute is created, so a failed growth leaves no record without an
    // owner. If creation fails instead, the list has merely gained capacity.
    if (m_count == m_capacity && !Grow(GrownCapacity(m_capacity)))
        return false;
    fXMLAttribute* attribute = fXMLAttribute::Create(m_store);
    if (!attribute)
        return false;
    m_items[m_count++] = attribute;
    if (out)
        *out = attribute;
    return true;
}

void fXMLAttributeList::Clear()
{
    for (uint32_t i = 0; i < m_count; ++i)
        fXMLAttribute::Delete(m_items[i]);
    fXMLStore::Free(m_store, m_items);
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

// Clearing the children deletes them through Delete, so the call depth follows the depth of the
// tree. The member destructors run afterwards and find the arrays already null.
fXMLNode::~fXMLNode()
{
    // Most nodes are leaves without attributes: empty lists are left to their own destructors.
    m_name.Release();
    if (m_attributes.m_items)
        m_attributes.Clear();
    m_text.SetValue(fStringA());
    if (m_children.m_items)
        m_children.Clear();
}

fXMLNode* fXMLNode::Create(fXMLStore* store)
{
    // Delete chooses between pool and heap by the same test on the store; the two must stay in
    // step.
    void* raw = store ? store->AllocNodeBlock() : MemAllocAligned(16, sizeof(fXMLNode));
    return raw ? ::new (raw) fXMLNode(store) : nullptr;
}

void fXMLNode::Delete(fXMLNode* node)
{
    if (!node)
        return;
    // The store pointer lives inside the node's child list, so it is read before the destructor
    // ends that list's life.
    fXMLStore* store = node->GetStore();
    // Create makes nodes of exactly this class: no destructor to dispatch to.
    node->fXMLNode::~fXMLNode();
    if (store)
        store->FreeNodeBlock(node);
    else
        MemFree(node);
}

// Comparing lengths first keeps prefixes apart: "item" (4) does not match "items" (5). A null text
// matches nothing, not even an empty name.
bool fXMLNode::NameMatches(const fStringA& name, const char* text)
{
    if (!text)
        return false;
    uint64_t n = std::strlen(text);
    return name.Length() == n && std::memcmp(name.CStr(), text, n) == 0;
}

bool fXMLNode::AddChild(const fStringA& name, fXMLNode** out)
{
    fXMLNode* child = Create(GetStore());
    if (!child)
        return false;
    if (!m_children.PushBack(child))
    {
        // The list did not take the child, so it is still ours to delete.
        Delete(child);
        return false;
    }
    child->m_name = name;
    child->m_parent = this;
    if (out)
        *out = child;
    return true;
}

// An existing attribute keeps its place and gets the new value; otherwise one is appended. Null
// means that no attribute could be added.
fXMLAttribute* fXMLNode::SetAttribute(const fStringA& name, const fStringA& value)
{
    fXMLAttribute* attribute = nullptr;
    if (!m_attributes.Find(name.CStr(), &attribute))
    {
        if (!m_attributes.Add(&attribute))
            return nullptr;
        attribute->SetName(name);
    }
    attribute->SetValue(value);
    return attribute;
}

bool fXMLNode::AddAttribute(fXMLAttribute** out) { return m_attributes.Add(out); }

// Matches are appended to what out already holds, and the nodes still belong to this one.
bool fXMLNode::FindChildren(const char* name, fXMLNodeList& out) const
{
    bool any = false;
    for (fXMLNode* child : m_children)
        if (NameMatches(child->m_name, name) && out.PushBack(child))
            any = true;
    return any;
}

// A null name lends the node's own list, with owned null. A given name builds a new list without a
// store, so its array is on the heap and a plain delete releases everything. No match gives an
// empty list, not a null one.
fXMLChildListResult fXMLNode::GetChildList(const fXMLNode* node, const char* name)
{
    if (!node)
        return {nullptr, nullptr};
    if (!name)
        return {&node->m_children, nullptr};
    auto* list = new (std::nothrow) fXMLNodeList(nullptr);
    if (!list)
        return {nullptr, nullptr};
    node->FindChildren(name, *list);
    return {list, list};
}

// Among siblings a, b, a, the first a skips b and finds the third; the last a finds nothing. A
// node that its parent does not list runs i past the end and also gets false.
bool fXMLNode::NextSameNameSibling(fXMLNode** out) const
{
    if (out)
        *out = nullptr;
    if (!m_parent)
        return false;
    const fXMLChildList& siblings = m_parent->m_children;
    uint32_t i = 0;
    while (i < siblings.Count() && siblings[i] != this)
        ++i;
    for (++i; i < siblings.Count(); ++i)
    {
        const fStringA& other = siblings[i]->m_name;
        // Handles sharing one block hold the same text, which saves comparing the bytes.
        if (other.BlockAddress() == m_name.BlockAddress() ||
            (other.Length() == m_name.Length() && std::memcmp(other.CStr(), m_name.CStr(), m_name.Length()) == 0))
        {
            if (out)
                *out = siblings[i];
            return true;
        }
    }
    return false;
}

// Expects both lists to be empty, as in a new node or after Assign has cleared them, because it
// appends to them.
bool fXMLNode::CopyContentFrom(const fXMLNode& source)
{
    if (!m_attributes.Reserve(source.m_attributes.Capacity()))
        return false;
    for (const fXMLAttribute* a : source.m_attributes)
    {
        fXMLAttribute* copy = nullptr;
        if (!m_attributes.Add(&copy))
            return false;
        copy->SetName(a->GetName());
        copy->SetValue(a->GetValue());
    }
    if (source.m_children.Count())
    {
        // Sized for exactly the source's children, which is why the loop below can store without a
        // capacity check.
        if (!GrowArray(GetStore(), m_children.m_items, m_children.m_count, m_children.m_capacity,
                       source.m_children.Count()))
            return false;
        for (const fXMLNode* child : source.m_children)
        {
            fXMLNode* copy = CreateCopy(*child, GetStore());
            if (!copy)
                return false;
            // CreateCopy carried over the source's parent, so the copy is pointed at its new one
            // here.
            copy->m_parent = this;
            // The count rises one finished copy at a time, so after a failure the list holds valid
            // nodes that can be deleted.
            m_children.m_items[m_children.m_count++] = copy;
        }
    }
    return true;
}

fXMLNode* fXMLNode::CreateCopy(const fXMLNode& source, fXMLStore* store)
{
    fXMLNode* node = Create(store);
    if (!node)
        return nullptr;
    node->m_name = source.m_name;
    node->m_text.SetValue(source.m_text.GetValue());
    // The copy is not in that parent's child list; both callers here replace the pointer
    // afterwards.
    node->m_parent = source.m_parent;
    node->m_startLine = source.m_startLine;
    node->m_endLine = source.m_endLine;
    if (!node->CopyContentFrom(source))
    {
        Delete(node);
        return nullptr;
    }
    return node;
}

// Replaces name, text, attributes and children; this node's line numbers stay as they were.
bool fXMLNode::Assign(const fXMLNode& source)
{
    if (&source == this)
        return true;
    // A source inside this subtree would be deleted with the old children: copy it out first.
    for (const fXMLNode* p = source.m_parent; p; p = p->m_parent)
        if (p == this)
        {
            fXMLNode* detached = CreateCopy(source, GetStore());
            if (!detached)
                return false;
            // Without this the copied parent pointer would lead back to this node, and the call
            // below would detach another copy without end.
            detached->m_parent = nullptr;
            bool ok = Assign(*detached);
            Delete(detached);
            return ok;
        }
    m_name = source.m_name;
    m_text.SetValue(source.m_text.GetValue());
    m_attributes.Clear();
    m_children.Clear();
    return CopyContentFrom(source);
}

// Both sides are written from depth 0, so how deep each node sits in its own tree makes no
// difference.
bool fXMLNode::Equals(const fXMLNode& other) const
{
    fStringA a, b;
    ToString(a, 0);
    other.ToString(b, 0);
    return a == b;
}

// A miss gives an element without a node, on which the next lookup misses too, so a chain needs
// one check at its end.
fXMLElement fXMLElement::FindChild(const char* name) const
{
    if (!m_node)
        return fXMLElement();
    for (fXMLNode* child : *m_children)
        if (fXMLNode::NameMatches(child->GetName(), name))
            return fXMLElement(child);
    return fXMLElement();
}

uint32_t fXMLElement::CountChildren(const char* name) const
{
    uint32_t n = 0;
    if (m_node)
        for (fXMLNode* child : *m_children)
            if (fXMLNode::NameMatches(child->GetName(), name))
                ++n;
    return n;
}

fStringA fXMLElement::GetName() const { return m_node ? m_node->GetName() : fStringA(); }

// A missing attribute gives 0, which the caller cannot tell from a written "0".
uint32_t fXMLElement::GetAttributeUInt(const char* name) const
{
    fXMLAttribute* attribute = nullptr;
    if (!m_node || !m_node->GetAttributes().Find(name, &attribute))
        return 0;
    return fXMLValue::ParseUInt(attribute->GetValue().CStr(), nullptr);
}

// The default covers a missing element or attribute; a value that is present goes to ParseFloat,
// whatever its text.
float fXMLElement::GetAttributeFloat(const char* name, float defaultValue) const
{
    fXMLAttribute* attribute = nullptr;
    if (!m_node || !m_node->GetAttributes().Find(name, &attribute))
        return defaultValue;
    return fXMLValue::ParseFloat(attribute->GetValue().CStr());
}

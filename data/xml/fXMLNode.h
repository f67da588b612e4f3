// fXMLNode: one element with its name, text, attributes (in the order added) and children; the
// node lists that hold them. A node, its attribute records and its list arrays come from the
// store its child list records; names and texts are shared fStringA handles.
#pragma once

#include "data/xml/fXMLValue.h"

#include <cstdint>
#include <utility>

class fXMLNode;
class fXMLOutput;
class fXMLStore;

// A list of node pointers that does not own the nodes.
class fXMLNodeList
{
public:
    explicit fXMLNodeList(fXMLStore* store = nullptr) : m_store(store) {}
    virtual ~fXMLNodeList();
    fXMLNodeList(const fXMLNodeList&) = delete;
    fXMLNodeList& operator=(const fXMLNodeList&) = delete;

    // Frees the array (back to the store, or to the heap without one).
    virtual void Clear();
    // Grows to max(4, 2 x capacity) when full; false only when no array could be had.
    bool PushBack(fXMLNode* node)
    {
        if (m_count == m_capacity && !Grow())
            return false;
        m_items[m_count++] = node;
        return true;
    }

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    fXMLNode* operator[](uint32_t i) const { return m_items[i]; }
    fXMLNode* const* begin() const { return m_items; }
    fXMLNode* const* end() const { return m_items + m_count; }
    fXMLStore* GetStore() const { return m_store; }

protected:
    friend class fXMLNode;
    bool Grow();

    fXMLStore* m_store;
    fXMLNode** m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// A node's children, owned: clearing or destroying the list deletes them.
class fXMLChildList : public fXMLNodeList
{
public:
    explicit fXMLChildList(fXMLStore* store) : fXMLNodeList(store) {}
    ~fXMLChildList() override
    {
        if (m_count)
            DeleteNodes();
    }
    void Clear() override;

private:
    void DeleteNodes();
};

class fXMLAttributeList
{
public:
    explicit fXMLAttributeList(fXMLStore* store) : m_store(store) {}
    ~fXMLAttributeList()
    {
        if (m_items)
            Clear();
    }
    fXMLAttributeList(const fXMLAttributeList&) = delete;
    fXMLAttributeList& operator=(const fXMLAttributeList&) = delete;

    // First attribute whose name matches exactly (case-sensitive).
    bool Find(const char* name, fXMLAttribute** out = nullptr) const;
    // Grows the array to at least n entries.
    bool Reserve(uint32_t n);
    // Appends an attribute with empty name and value; false when none could be made.
    bool Add(fXMLAttribute** out);
    // Deletes every attribute and frees the array.
    void Clear();

    uint32_t Count() const { return m_count; }
    uint32_t Capacity() const { return m_capacity; }
    fXMLAttribute* operator[](uint32_t i) const { return m_items[i]; }
    fXMLAttribute* const* begin() const { return m_items; }
    fXMLAttribute* const* end() const { return m_items + m_count; }

private:
    friend class fXMLNode;
    bool Grow(uint32_t capacity);

    fXMLStore* m_store;
    fXMLAttribute** m_items = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
};

// What GetChildList returns: the list, and the same list again when the caller must delete it
// (a plain delete).
struct fXMLChildListResult
{
    const fXMLNodeList* list;
    fXMLNodeList* owned;
};

class fXMLNode
{
public:
    explicit fXMLNode(fXMLStore* store) : m_children(store), m_attributes(store) {}
    virtual ~fXMLNode();
    fXMLNode(const fXMLNode&) = delete;
    fXMLNode& operator=(const fXMLNode&) = delete;

    // A new empty node from the store's node pool (a store reference), or the heap without one.
    static fXMLNode* Create(fXMLStore* store);
    // Deep copy into the store: name, text and line numbers shared or copied, the parent pointer
    // copied from the source, every child and attribute new. Null when memory runs out.
    static fXMLNode* CreateCopy(const fXMLNode& source, fXMLStore* store);
    // Deletes the node and its subtree, returning each block to its store.
    static void Delete(fXMLNode* node);

    bool AddChild(const fStringA& name, fXMLNode** out = nullptr);
    fXMLAttribute* SetAttribute(const fStringA& name, const fStringA& value);
    bool AddAttribute(fXMLAttribute** out);
    bool FindChildren(const char* name, fXMLNodeList& out) const;
    static fXMLChildListResult GetChildList(const fXMLNode* node, const char* name);
    bool NextSameNameSibling(fXMLNode** out = nullptr) const;
    // Deep copy from source into this node's own store; the parent stays. False when memory ran
    // out (the node then holds what was copied so far).
    bool Assign(const fXMLNode& source);

    // Writes the subtree in the engine's layout, its own lines indented by depth tabs.
    void Write(fXMLOutput& output, uint32_t depth) const;
    void ToString(fStringA& target, uint32_t depth) const;
    // Same written text: names, attributes in order, texts and children.
    bool Equals(const fXMLNode& other) const;

    const fStringA& GetName() const { return m_name; }
    void SetName(const fStringA& name) { m_name = name; }
    void SetName(fStringA&& name) { m_name = std::move(name); }
    fXMLNode* GetParent() const { return m_parent; }
    void SetParent(fXMLNode* parent) { m_parent = parent; }
    const fXMLChildList& GetChildren() const { return m_children; }
    fXMLChildList& GetChildren() { return m_children; }
    const fXMLValue& GetText() const { return m_text; }
    fXMLValue& GetText() { return m_text; }
    const fXMLAttributeList& GetAttributes() const { return m_attributes; }
    fXMLAttributeList& GetAttributes() { return m_attributes; }
    fXMLStore* GetStore() const { return m_children.GetStore(); }
    int32_t GetStartLine() const { return m_startLine; }
    uint32_t GetEndLine() const { return m_endLine; }
    void SetStartLine(int32_t line) { m_startLine = line; }
    void SetEndLine(uint32_t line) { m_endLine = line; }

    static bool NameMatches(const fStringA& name, const char* text);

private:
    bool CopyContentFrom(const fXMLNode& source);

    fStringA m_name;
    fXMLNode* m_parent = nullptr;
    fXMLChildList m_children;
    fXMLValue m_text;
    fXMLAttributeList m_attributes;
    int32_t m_startLine = 0;
    uint32_t m_endLine = 0;
};

// Stands for one element (or none) while lookups are chained; every operation is safe on none.
class fXMLElement
{
public:
    fXMLElement() = default;
    explicit fXMLElement(fXMLNode* node) : m_node(node), m_children(node ? &node->GetChildren() : nullptr) {}

    fXMLNode* GetNode() const { return m_node; }
    bool IsNull() const { return m_node == nullptr; }
    fXMLElement FindChild(const char* name) const;
    uint32_t CountChildren(const char* name) const;
    fStringA GetName() const;
    uint32_t GetAttributeUInt(const char* name) const;
    float GetAttributeFloat(const char* name, float defaultValue) const;

private:
    fXMLNode* m_node = nullptr;
    fXMLChildList* m_children = nullptr;
};

// f9PNode: one named node of a served file tree. Reference-counted with plain counts (frame
// thread only): the tree holds one reference while the node is linked under its parent, every
// node holds one on its parent, and each fid on it holds one. A detached node drops its parent.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class f9PNode;

// Told when a node's last reference goes, before it is detached and freed.
class f9PNodeOwner
{
public:
    virtual ~f9PNodeOwner() = default;
    virtual void Released(f9PNode& node) = 0;
};

struct f9PQid
{
    uint8_t type = 0;
    uint32_t version = 0;
    uint64_t path = 0;
};

class f9PNode
{
public:
    static constexpr uint32_t kDirectoryBit = 0x80000000u;
    static constexpr uint32_t kOthersWrite = 2;

    // A directory under parent (a root when parent is null): mode 0x800001F8 with the low bits
    // of the permission argument. Null when the parent already has a child of that name or
    // without memory. The node comes with two references: the tree's and the caller's.
    static f9PNode* MakeDirectory(f9PNode* parent, const char* name, int32_t permission, uint64_t tag = 0);
    // A file under parent (mode 0x1B0 | (p & 7)); refused without a parent or name, for a
    // negative p or a duplicate name. Two references, as for a directory.
    static f9PNode* MakeFile(f9PNode* parent, const char* name, int32_t permission, uint64_t tag = 0);

    void AddRef() { ++m_refs; }
    // At 0: the owner is told, the node is detached and freed (and its parent released).
    void Release();
    // Unlinks the node from its parent, dropping the parent and the tree's reference. False for
    // a node with children (nothing changes).
    bool Detach();
    // Detaches every node below and then the node itself, and drops the caller's reference.
    void FreeSubtree();

    f9PNode* Parent() const { return m_parent; }
    f9PNode* FirstChild() const { return m_firstChild; }
    f9PNode* NextSibling() const { return m_next; }
    f9PNode* FindChild(const char* name, uint64_t length) const;
    bool IsDirectory() const { return (m_mode & kDirectoryBit) != 0; }

    const fStringA& Name() const { return m_name; }
    void SetName(const fStringA& name) { m_name = name; }
    const f9PQid& Qid() const { return m_qid; }
    uint32_t Mode() const { return m_mode; }
    uint64_t Length() const { return m_length; }
    void SetLength(uint64_t length) { m_length = length; }
    uint64_t Tag() const { return m_tag; }
    uint32_t RefCount() const { return m_refs; }
    f9PNodeOwner* Owner() const { return m_owner; }
    void SetOwner(f9PNodeOwner* owner) { m_owner = owner; }

private:
    f9PNode(f9PNode* parent, const char* name, uint32_t mode, uint64_t tag);
    ~f9PNode() = default;
    static f9PNode* Make(f9PNode* parent, const char* name, uint32_t mode, uint64_t tag);
    void Unlink();

    f9PNode* m_parent = nullptr;
    f9PNode* m_firstChild = nullptr;
    f9PNode* m_prev = nullptr;
    f9PNode* m_next = nullptr;
    f9PNodeOwner* m_owner = nullptr;
    uint64_t m_tag = 0;
    fStringA m_name;
    f9PQid m_qid;
    uint64_t m_length = 0;
    uint32_t m_refs = 0;
    uint32_t m_mode = 0;
    bool m_linked = false;
};

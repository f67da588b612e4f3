// Link sets: a holder (fLinkSet) linked to a bounded number of targets (fLinkTarget) so that
// either side may go away first. Every record is on its set's free list, or on its set's active
// list and then also on exactly one target's list.
#pragma once

#include <cstdint>

class fLinkSet;
class fLinkTarget;
struct fLinkRecord;

// A node of an intrusive singly linked list with a back pointer to whatever points at it, so a
// node unlinks itself in O(1). Lists end at a sentinel whose next is null.
struct fLinkNode
{
    fLinkNode* next = nullptr;
    fLinkNode** prevNext = nullptr;
    fLinkRecord* owner = nullptr;

    bool IsLinked() const { return prevNext != nullptr; }
    void Unlink();
};

struct fLinkList
{
    fLinkNode* head;
    fLinkNode sentinel;

    fLinkList() { Clear(); }
    fLinkList(const fLinkList&) = delete;
    fLinkList& operator=(const fLinkList&) = delete;

    void Clear()
    {
        head = &sentinel;
        sentinel.next = nullptr;
        sentinel.prevNext = &head;
    }
    bool IsEmpty() const { return head == &sentinel; }
    void PushFront(fLinkNode* node);
    fLinkNode* First() const { return IsEmpty() ? nullptr : head; }
};

struct fLinkRecord
{
    fLinkTarget* target = nullptr;
    fLinkSet* set = nullptr;
    fLinkNode setNode;
    fLinkNode targetNode;
};

// What a target passes to the sets that hold it; a set (or the target's default) fills `result`.
struct fLinkNotifyArgs
{
    int32_t result = 0;
    void* data = nullptr;
};

class fLinkSet
{
public:
    static constexpr uint32_t kInlineRecords = 10;

    explicit fLinkSet(uint32_t recordCount = kInlineRecords);
    virtual ~fLinkSet();
    fLinkSet(const fLinkSet&) = delete;
    fLinkSet& operator=(const fLinkSet&) = delete;

    // Called by a target this set holds.
    virtual void Notify(fLinkNotifyArgs& args) = 0;

    // 0; -3 for a null target; -1 when the target is already linked here or no record is free.
    int32_t Link(fLinkTarget* target);
    // 0; -3 for a null target or one that is not linked to this set.
    int32_t Unlink(fLinkTarget* target);

    uint32_t RecordCount() const { return m_recordCount; }
    uint32_t LinkCount() const;
    bool IsLinked(const fLinkTarget* target) const { return FindActive(target) != nullptr; }

private:
    friend class fLinkTarget;

    fLinkRecord* FindActive(const fLinkTarget* target) const;
    // Takes a record off both its lists and returns it to the free list.
    void Release(fLinkRecord* record);

    fLinkRecord* m_records;
    uint32_t m_recordCount;
    fLinkList m_active;
    fLinkList m_free;
    fLinkRecord m_inline[kInlineRecords];
};

class fLinkTarget
{
public:
    explicit fLinkTarget(int32_t defaultCode = 0) : m_defaultCode(defaultCode) {}
    // The owner must call UnlinkAll before the target goes away; the destructor does it too.
    ~fLinkTarget() { UnlinkAll(); }
    fLinkTarget(const fLinkTarget&) = delete;
    fLinkTarget& operator=(const fLinkTarget&) = delete;

    void UnlinkAll();
    // Every set holding this target, newest link first; then the default code when the result
    // is still 0.
    void Notify(fLinkNotifyArgs& args);

    int32_t DefaultCode() const { return m_defaultCode; }
    void SetDefaultCode(int32_t code) { m_defaultCode = code; }
    uint32_t LinkCount() const;

private:
    friend class fLinkSet;

    int32_t m_defaultCode;
    fLinkList m_links;
};

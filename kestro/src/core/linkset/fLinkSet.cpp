// Link set bookkeeping. Records never move while their set lives, so links stay valid while
// other links come and go. No locks: one thread (or the owner's lock) at a time.
#include "kestro/src/core/linkset/fLinkSet.h"

#include "kestro/src/core/memory/fMemory.h"

#include <new>

// Links sets to targets through records that each set reserves at construction, so making a link
// allocates nothing. Link moves a record from the set's free list to its active list and threads
// it onto the target's list as well; Release undoes both. Teardown from either side drains that
// side's own list until it is empty. A node must be off one list before it is pushed on another,
// because it holds a single pair of links.
void fLinkNode::Unlink()
{
    // A null back pointer means the node is on no list, so a second call does nothing.
    if (!prevNext)
        return;
    *prevNext = next;
    if (next)
        next->prevNext = prevNext;
    next = nullptr;
    prevNext = nullptr;
}

void fLinkList::PushFront(fLinkNode* node)
{
    node->next = head;
    node->prevNext = &head;
    // This needs the old head, so it comes before head changes. On an empty list the old head is
    // the sentinel, which is why no null test is needed.
    head->prevNext = &node->next;
    head = node;
}

fLinkSet::fLinkSet(uint32_t recordCount) : m_records(m_inline), m_recordCount(kInlineRecords)
{
    if (recordCount != kInlineRecords)
    {
        // The count sits in an 8-byte slot in front of the array (16 keeps the records aligned).
        void* block = MemAllocAligned(16, 16 + sizeof(fLinkRecord) * recordCount);
        if (block)
        {
            *static_cast<uint64_t*>(block) = recordCount;
            m_records = reinterpret_cast<fLinkRecord*>(static_cast<char*>(block) + 16);
            for (uint32_t i = 0; i < recordCount; ++i)
                new (&m_records[i]) fLinkRecord;
            m_recordCount = recordCount;
        }
        else
        {
            // After a failed allocation the set has no records: the loop below does nothing and
            // every Link of a non-null target returns -1.
            m_records = nullptr;
            m_recordCount = 0;
        }
    }
    // Pushing from the last record to the first leaves record 0 at the front, so it is handed out
    // first.
    for (uint32_t i = m_recordCount; i-- > 0;)
    {
        fLinkRecord& r = m_records[i];
        r.setNode.owner = &r;
        r.targetNode.owner = &r;
        m_free.PushFront(&r.setNode);
    }
}

fLinkSet::~fLinkSet()
{
    // Unlink searches by target, and as Link refuses duplicates it finds this same record, so each
    // pass shortens the list.
    while (fLinkNode* first = m_active.First())
        Unlink(first->owner->target);
    // The allocation began 16 bytes before the records, at the count slot, so that address is the
    // one to free.
    if (m_records && m_records != m_inline)
        MemFree(reinterpret_cast<char*>(m_records) - 16);
}

fLinkRecord* fLinkSet::FindActive(const fLinkTarget* target) const
{
    for (fLinkNode* n = m_active.head; n != &m_active.sentinel; n = n->next)
        if (n->owner->target == target)
            return n->owner;
    return nullptr;
}

uint32_t fLinkSet::LinkCount() const
{
    uint32_t count = 0;
    for (fLinkNode* n = m_active.head; n != &m_active.sentinel; n = n->next)
        ++count;
    return count;
}

int32_t fLinkSet::Link(fLinkTarget* target)
{
    if (!target)
        return -3;
    if (FindActive(target))
        return -1;
    fLinkNode* freeNode = m_free.First();
    if (!freeNode)
        return -1;
    // The free and active lists share setNode, so it has to leave the first before it joins the
    // second.
    freeNode->Unlink();
    fLinkRecord* record = freeNode->owner;
    record->target = target;
    record->set = this;
    m_active.PushFront(&record->setNode);
    target->m_links.PushFront(&record->targetNode);
    return 0;
}

void fLinkSet::Release(fLinkRecord* record)
{
    // Both nodes come off before setNode returns to the free list. The owner pointers stay as the
    // constructor set them, ready for the next Link.
    record->setNode.Unlink();
    record->targetNode.Unlink();
    record->target = nullptr;
    m_free.PushFront(&record->setNode);
}

int32_t fLinkSet::Unlink(fLinkTarget* target)
{
    if (!target)
        return -3;
    fLinkRecord* record = FindActive(target);
    if (!record)
        return -3;
    Release(record);
    return 0;
}

void fLinkTarget::UnlinkAll()
{
    while (fLinkNode* first = m_links.First())
    {
        // The set is read before the release, and the loop then starts again from the head because
        // Release has taken this node off the list.
        fLinkSet* set = first->owner->set;
        fLinkRecord* record = set->FindActive(this);
        set->Release(record ? record : first->owner);
    }
}

void fLinkTarget::Notify(fLinkNotifyArgs& args)
{
    for (fLinkNode* n = m_links.head; n != &m_links.sentinel;)
    {
        fLinkNode* next = n->next;  // a set may unlink this target while it is notified
        n->owner->set->Notify(args);
        n = next;
    }
    if (args.result == 0)
        args.result = m_defaultCode;
}

uint32_t fLinkTarget::LinkCount() const
{
    uint32_t count = 0;
    for (fLinkNode* n = m_links.head; n != &m_links.sentinel; n = n->next)
        ++count;
    return count;
}

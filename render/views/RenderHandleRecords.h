// One render component manager's handles as records of its kind in its world's render component
// table. Outside a world the manager gets a table of its own whose handles are never reused (no
// apply step frees them, and render messages of a removed object may still carry its number).
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

class RenderComponentTable;
class SceneGraphBackend;
class SceneGraphComponentHandler;

class RenderHandleRecords
{
public:
    RenderHandleRecords() = default;
    ~RenderHandleRecords();
    RenderHandleRecords(const RenderHandleRecords&) = delete;
    RenderHandleRecords& operator=(const RenderHandleRecords&) = delete;

    // The world's table, and its backend for the kind: the given handler (the backend takes it) or
    // one without render work of its own. The name labels the kind in reports (static text).
    void Attach(RenderComponentTable* table, SceneGraphBackend* backend, const char* name = nullptr,
                SceneGraphComponentHandler* handler = nullptr);
    // A new or shared handle of the entity's render object.
    uint32_t Add(EntityID entity);
    // The same with `size` bytes of payload queued for the kind's handler, which the caller
    // constructs at once (the address moves when the list grows). Null, and no payload, outside a
    // world: no apply step would read or release it.
    void* AddWithPayload(EntityID entity, uint64_t size, uint64_t alignment, uint32_t& handle);
    // Drops the record; a handle that is not live is ignored.
    void Remove(uint32_t handle);
    RenderComponentTable* Table() const { return m_table; }

private:
    RenderComponentTable* m_table = nullptr;
    RenderComponentTable* m_ownTable = nullptr;
    uint32_t m_kind = 0;
};

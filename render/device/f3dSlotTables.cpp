// The calling thread's slot tables and the forgetting of a dying object in them.
#include "render/device/f3dSlotTables.h"

#include "render/device/f3dDevice.h"

namespace
{
// Each thread has one pointer to its current slot tables, and forgetting an object sets the slots
// that point at it to null in that thread's tables alone, doing nothing when there are none.
thread_local f3dSlotTables* t_currentSlotTables = nullptr;
}

__attribute__((noinline)) f3dSlotTables* f3dCurrentSlotTables() { return t_currentSlotTables; }
__attribute__((noinline)) void f3dSetCurrentSlotTables(f3dSlotTables* tables) { t_currentSlotTables = tables; }

void f3dForgetInCurrentSlots(f3dSlotKind kind, const f3dObject* object)
{
    f3dSlotTables* tables = f3dCurrentSlotTables();
    if (!tables)
        return;
    // The stages' slot counts of the device's capability record (64 each).
    uint32_t counts[2] = {f3dSlotTables::kSlots, f3dSlotTables::kSlots};
    if (f3dDevice* device = f3dDevice::Global())
    {
        const uint32_t* caps = kind == f3dSlotKind::Sampler ? device->Caps().slotCountsB : device->Caps().slotCountsA;
        // The capability record can only lower the scan: a count of 16 scans 16 slots, while 128
        // is cut to the 64 the table holds.
        for (int s = 0; s < 2; ++s)
            counts[s] = caps[s] < uint32_t(f3dSlotTables::kSlots) ? caps[s] : uint32_t(f3dSlotTables::kSlots);
    }
    // A reference to the table, so the loop clears the real slots and not a copy.
    auto& table = kind == f3dSlotKind::Texture ? tables->textures
                  : kind == f3dSlotKind::Sampler ? tables->samplers
                                                 : tables->combined;
    for (int stage = 0; stage < f3dSlotTables::kStages; ++stage)
        for (uint32_t slot = 0; slot < counts[stage]; ++slot)
            if (table[stage][slot] == object)
                table[stage][slot] = nullptr;
}

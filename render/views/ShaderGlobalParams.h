// Banked parameter values of effects: a bank holds one shared data block and, per thread slot, an
// optional private block with a written mask (one bit per byte). Reading a value for a slot gives
// the slot's private value when its mask says it wrote it, else the shared one. A packed handle
// names a value: bank in bits 0-1 (3 = no storage), byte offset in bits 2-15.
#pragma once

#include "render/views/ThreadSlot.h"

#include <cstdint>

class ShaderGlobalParams
{
public:
    static constexpr uint32_t kNoStorageBank = 3;

    // sharedSlot owns the shared block; firstSlot gets a zeroed data block now, and a zeroed
    // mask when it is not the shared slot.
    ShaderGlobalParams(uint32_t sharedSlot, uint32_t firstSlot, uint32_t dataSize);
    ~ShaderGlobalParams();
    ShaderGlobalParams(const ShaderGlobalParams&) = delete;
    ShaderGlobalParams& operator=(const ShaderGlobalParams&) = delete;

    // Gives a slot a private block and mask (the effect system does this for recording slots);
    // the shared slot only gets its data block. False when memory ran out.
    bool AddSlot(uint32_t slot);

    // The address of a value for a slot, or null for bank 3. Inline: the value packs ask for one
    // per command of every effect apply.
    static void* GetValueAddress(ShaderGlobalParams* const* banks, uint16_t handle, uint32_t slot);
    // Marks `count` values (one mask bit per value, from the handle's offset) as the slot's own.
    void MarkWritten(uint16_t handle, uint32_t slot, uint32_t count);
    // The write rule: a slot with a mask other than the shared one marks its values first, then
    // the value goes where GetValueAddress points for that slot.
    static void WriteValues(ShaderGlobalParams* const* banks, uint16_t handle, uint32_t slot, const void* values,
                            uint32_t count);

    // Runs a value-pack command list ({opcode, operand, packed handle} per 4 bytes) for a slot
    // into `out`; returns the output pointer after the last command.
    static uint8_t* PackValues(uint8_t* out, const uint32_t* commands, ShaderGlobalParams* const* banks, uint32_t slot);

    uint8_t* Data(uint32_t slot) const { return m_data[slot]; }
    uint32_t* Mask(uint32_t slot) const { return m_mask[slot]; }
    uint32_t SharedSlot() const { return m_sharedSlot; }
    uint32_t DataSize() const { return m_dataSize; }
    uint32_t MaskSize() const { return m_maskSize; }

private:
    uint8_t* m_data[ThreadSlot::kSlotCount] = {};
    uint32_t* m_mask[ThreadSlot::kSlotCount] = {};
    uint32_t m_maskSize = 0;
    uint32_t m_sharedSlot = 0;
    uint32_t m_dataSize = 0;
};

inline void* ShaderGlobalParams::GetValueAddress(ShaderGlobalParams* const* banks, uint16_t handle, uint32_t slot)
{
    const uint32_t b = handle & 3u;
    if (b == kNoStorageBank || slot >= ThreadSlot::kSlotCount)
        return nullptr;
    ShaderGlobalParams* bank = banks[b];
    if (!bank)
        return nullptr;
    const uint32_t offset = handle & 0xFFFCu;
    const uint32_t* mask = bank->m_mask[slot];
    if (mask && (mask[offset >> 5] >> (offset & 31)) & 1u)
        return bank->m_data[slot] + offset;
    uint8_t* shared = bank->m_data[bank->m_sharedSlot];
    return shared ? shared + offset : nullptr;
}

// Parameter banks and the value-pack interpreter. A slot's private block and mask exist together
// and are touched only by that slot's thread; the shared block belongs to the shared slot's
// thread and to slots without a mask.
#include "render/views/ShaderGlobalParams.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>

namespace
{
// Stores effect parameter values in blocks per slot and runs command lists that copy or convert
// them into packed output. WriteValues and PackValues find their data through GetValueAddress, so
// a slot reads back its own marked values and otherwise the shared ones. AddSlot must come before
// a slot can hold private values; without a mask its writes land in the shared block. Blocks start
// zeroed, so values not yet written read as zero.
void* AllocZeroed(size_t bytes)
{
    void* p = MemAllocAligned(16, bytes ? bytes : 16);
    if (p)
        std::memset(p, 0, bytes ? bytes : 16);
    return p;
}
} // namespace

// The mask has one bit per data byte, rounded up to whole 32-bit words: 100 bytes need 4 words, so
// 16 bytes.
ShaderGlobalParams::ShaderGlobalParams(uint32_t sharedSlot, uint32_t firstSlot, uint32_t dataSize)
    : m_maskSize((dataSize + 31) / 32 * 4), m_sharedSlot(sharedSlot), m_dataSize(dataSize)
{
    AddSlot(firstSlot);
}

// The bank owns its blocks, so addresses from Data, Mask or GetValueAddress end with it.
ShaderGlobalParams::~ShaderGlobalParams()
{
    for (uint32_t s = 0; s < ThreadSlot::kSlotCount; ++s)
    {
        MemFree(m_data[s]);
        MemFree(m_mask[s]);
    }
}

// Can be repeated: existing blocks keep their contents, and a call after a failure allocates just
// what is lacking.
bool ShaderGlobalParams::AddSlot(uint32_t slot)
{
    if (slot >= ThreadSlot::kSlotCount)
        return false;
    if (!m_data[slot])
        m_data[slot] = static_cast<uint8_t*>(AllocZeroed(m_dataSize));
    // The mask is made only once the data exists, because GetValueAddress takes a set mask bit as
    // proof of a private block.
    if (slot != m_sharedSlot && !m_mask[slot] && m_data[slot])
        m_mask[slot] = static_cast<uint32_t*>(AllocZeroed(m_maskSize));
    return m_data[slot] && (slot == m_sharedSlot || m_mask[slot]);
}

void ShaderGlobalParams::MarkWritten(uint16_t handle, uint32_t slot, uint32_t count)
{
    uint32_t* mask = slot < ThreadSlot::kSlotCount ? m_mask[slot] : nullptr;
    if (!mask)
        return;
    const uint32_t offset = handle & 0xFFFCu;
    // Handle 0x0029 is bank 1, offset 40, so its first bit is bit 8 of word 1. Bits past the
    // mask's end are dropped.
    for (uint32_t bit = offset; bit < offset + count && bit < m_maskSize * 8; ++bit)
        mask[bit >> 5] |= 1u << (bit & 31);
}

void ShaderGlobalParams::WriteValues(ShaderGlobalParams* const* banks, uint16_t handle, uint32_t slot,
                                     const void* values, uint32_t count)
{
    const uint32_t b = handle & 3u;
    if (b == kNoStorageBank || !banks[b])
        return;
    ShaderGlobalParams* bank = banks[b];
    // Marking has to precede the lookup below, which would otherwise still return the shared
    // address.
    if (slot != bank->m_sharedSlot && slot < ThreadSlot::kSlotCount && bank->m_mask[slot])
        bank->MarkWritten(handle, slot, count);
    if (void* target = GetValueAddress(banks, handle, slot))
    {
        const uint32_t offset = handle & 0xFFFCu;
        const uint32_t room = offset < bank->m_dataSize ? bank->m_dataSize - offset : 0;
        // Cut to the block's end: four values at offset 96 of a 100-byte bank copy only 4 bytes.
        const uint32_t bytes = count * 4 < room ? count * 4 : room;
        std::memcpy(target, values, bytes);
    }
}

// The list must end with opcode 0 or an unknown opcode, and out needs room for all it produces, as
// neither is checked.
uint8_t* ShaderGlobalParams::PackValues(uint8_t* out, const uint32_t* commands, ShaderGlobalParams* const* banks,
                                        uint32_t slot)
{
    // A command whose handle has no storage reads zeros: the effect system emits such commands
    // only where no source is needed, and a null source is never read.
    static const uint32_t kZeros[64] = {};
    for (;; ++commands)
    {
        const uint32_t command = *commands;
        const uint32_t opcode = command & 0xFFu;
        const uint32_t operand = (command >> 8) & 0xFFu;
        const uint16_t handle = uint16_t(command >> 16);
        // Command 0x00281002 is opcode 2, operand 16, handle 0x0028, so n is 4. At most n is 63,
        // which fits within kZeros.
        const uint32_t n = operand / 4;
        const void* found = opcode >= 2 && opcode <= 8 ? GetValueAddress(banks, handle, slot) : nullptr;
        const uint8_t* src = found ? static_cast<const uint8_t*>(found) : reinterpret_cast<const uint8_t*>(kZeros);
        switch (opcode)
        {
        case 0:
            // The closing operand counts as trailing space, but those bytes are not written.
            return out + operand;
        case 1:
            out += operand;
            break;
        case 2:
            std::memcpy(out, src, 4 * n);
            out += 4 * n;
            break;
        case 3:
            std::memcpy(out, src, 16);
            out += 16;
            break;
        case 4:
        case 5:
        {
            int32_t v;
            // Opcode 6 can leave out unaligned, so values go through memcpy.
            std::memcpy(&v, src, 4);
            // Strictly greater: with operand 3, a value of 3 gives 0 and 4 gives 1.
            const bool greater = v > int32_t(operand);
            if (opcode == 4)
            {
                const int32_t r = greater ? 1 : 0;
                std::memcpy(out, &r, 4);
            }
            else
            {
                const float r = greater ? 1.0f : 0.0f;
                std::memcpy(out, &r, 4);
            }
            out += 4;
            break;
        }
        case 6:
            // Keeps the first byte of each value; on a little-endian machine 300 becomes 44.
            for (uint32_t i = 0; i < n; ++i)
                out[i] = src[4 * i];
            out += n;
            break;
        case 7:
            for (uint32_t i = 0; i < n; ++i)
            {
                int32_t v;
                std::memcpy(&v, src + 4 * i, 4);
                const float f = float(v);
                std::memcpy(out + 4 * i, &f, 4);
            }
            out += 4 * n;
            break;
        case 8:
            for (uint32_t i = 0; i < n; ++i)
            {
                // Conversion truncates toward zero, so -2.7 gives -2.
                float f;
                std::memcpy(&f, src + 4 * i, 4);
                // Out of range or NaN gives the integer minimum, as the processor's truncation does
                // (the conversion itself would be undefined).
                const int32_t v = f > -2147483904.0f && f < 2147483648.0f ? int32_t(f) : INT32_MIN;
                std::memcpy(out + 4 * i, &v, 4);
            }
            out += 4 * n;
            break;
        default:
            return out;
        }
    }
}

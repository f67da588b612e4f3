// The tree kit's byte array: own storage that grows to exactly the size asked for, or an
// external block of fixed capacity (a kit temporary block) that never grows.
#pragma once

#include <cstdint>

namespace TreeKit
{
class ByteArray
{
public:
    ByteArray() = default;
    ~ByteArray();
    // Copies land in own storage; assigning into an external array copies what fits.
    ByteArray(const ByteArray& other);
    ByteArray& operator=(const ByteArray& other);

    // Uses `block` (capacity `bytes`) from here on; the current bytes are dropped.
    void SetExternal(void* block, uint64_t bytes);
    bool IsExternal() const { return m_external; }
    // Room for `bytes` in all: own storage grows exactly, an external block refuses to.
    bool Reserve(uint64_t bytes);
    // Appends all of `bytes` or nothing (false) when the room cannot be had.
    bool Append(const void* data, uint64_t bytes);
    // Own storage is freed; an external block is only detached.
    void Clear();

    const uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }
    uint64_t Capacity() const { return m_capacity; }

private:
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
    bool m_external = false;
};
} // namespace TreeKit

// Byte arrays of the tree kit.
#include "render/trees/kit/KitByteArray.h"

#include <cstdlib>
#include <cstring>

namespace TreeKit
{
// Holds bytes either in a malloc block it owns or in a caller's block it never frees, with
// m_external telling which. Writers go through Reserve, which is the one place that grows storage,
// and Clear returns either kind to an empty array with own storage.
ByteArray::~ByteArray() { Clear(); }

ByteArray::ByteArray(const ByteArray& other)
{
    if (other.m_size && Reserve(other.m_size))
    {
        std::memcpy(m_data, other.m_data, size_t(other.m_size));
        m_size = other.m_size;
    }
}

ByteArray& ByteArray::operator=(const ByteArray& other)
{
    if (this == &other)
        return *this;
    m_size = 0;
    uint64_t n = other.m_size;
    // An external block of 16 bytes assigned 20 takes the first 16. Own storage that cannot grow
    // ends up empty instead.
    if (m_external)
        n = n < m_capacity ? n : m_capacity;
    else if (!Reserve(n))
        n = 0;
    if (n)
        std::memcpy(m_data, other.m_data, size_t(n));
    m_size = n;
    return *this;
}

void ByteArray::SetExternal(void* block, uint64_t bytes)
{
    Clear();
    m_data = static_cast<uint8_t*>(block);
    m_capacity = bytes;
    m_external = true;
}

bool ByteArray::Reserve(uint64_t bytes)
{
    if (bytes <= m_capacity)
        return true;
    if (m_external)
        return false;
    auto* grown = static_cast<uint8_t*>(std::malloc(size_t(bytes)));
    if (!grown)
        return false;
    // The old block is freed only after the copy, so a failed malloc leaves the contents
    // untouched.
    if (m_size)
        std::memcpy(grown, m_data, size_t(m_size));
    std::free(m_data);
    m_data = grown;
    m_capacity = bytes;
    return true;
}

bool ByteArray::Append(const void* data, uint64_t bytes)
{
    if (!bytes)
        return true;
    if (!Reserve(m_size + bytes))
        return false;
    std::memcpy(m_data + m_size, data, size_t(bytes));
    m_size += bytes;
    return true;
}

void ByteArray::Clear()
{
    if (!m_external)
        std::free(m_data);
    m_data = nullptr;
    m_size = m_capacity = 0;
    m_external = false;
}
} // namespace TreeKit

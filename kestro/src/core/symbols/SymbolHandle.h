// A counted 16-bit id of a name in the global symbol table; 0 means no name. Equality of names
// is equality of ids; ordering is by id (intern order), not by text.
#pragma once

#include <cstdint>

class SymbolHandle
{
public:
    SymbolHandle() = default;
    explicit SymbolHandle(const char* text);
    SymbolHandle(const SymbolHandle& other) : m_id(other.m_id) { AddRef(); }
    SymbolHandle(SymbolHandle&& other) noexcept : m_id(other.m_id) { other.m_id = 0; }
    ~SymbolHandle() { Release(); }
    SymbolHandle& operator=(const SymbolHandle& other)
    {
        Assign(other);
        return *this;
    }
    SymbolHandle& operator=(SymbolHandle&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_id = other.m_id;
            other.m_id = 0;
        }
        return *this;
    }

    // Does nothing for equal ids; never takes the table's lock.
    void Assign(const SymbolHandle& other)
    {
        if (m_id == other.m_id)
            return;
        Release();
        m_id = other.m_id;
        AddRef();
    }
    void Release();
    const char* GetText() const;
    uint16_t Id() const { return m_id; }
    bool IsNull() const { return m_id == 0; }

    bool operator==(const SymbolHandle& o) const { return m_id == o.m_id; }
    bool operator!=(const SymbolHandle& o) const { return m_id != o.m_id; }
    bool operator<(const SymbolHandle& o) const { return m_id < o.m_id; }

private:
    void AddRef();

    uint16_t m_id = 0;
};

// fBinaryStream: a cursor over bytes with typed 8- to 64-bit values and strings. Typed values
// are little-endian unless the swap flag is set (then big-endian); while the memory block has
// room they are read and written in place, otherwise through the virtual Read and Write.
#pragma once

#include <cstdint>
#include <cstring>

class fStringA;
class fStringW;

class fBinaryStream
{
public:
    explicit fBinaryStream(bool swap = false, bool secondFlag = false)
        : m_swap(swap), m_secondFlag(secondFlag)
    {
    }
    virtual ~fBinaryStream() = default;
    fBinaryStream(const fBinaryStream&) = delete;
    fBinaryStream& operator=(const fBinaryStream&) = delete;

    virtual bool CanWrite() const { return true; }
    // Returns the bytes taken; short when the stream cannot hold more.
    virtual uint64_t Write(const void* bytes, uint64_t n) = 0;
    virtual bool CanRead() const { return true; }
    // Returns the bytes delivered; short at the end of the data.
    virtual uint64_t Read(void* buffer, uint64_t n) = 0;
    virtual bool AtEnd() = 0;
    virtual void Flush() {}
    virtual bool HasMemory() const { return false; }
    virtual uint8_t* GetData() { return nullptr; }
    virtual const uint8_t* GetConstData() const { return nullptr; }
    virtual bool HasSize() const { return false; }
    virtual uint64_t GetSize() const { return 0; }
    virtual void SetSize(uint64_t size, bool zeroFill) {}
    virtual bool Clear()
    {
        SetSize(0, true);
        m_largestItem = 1;
        return true;
    }
    virtual void Reserve(uint64_t capacity) {}
    virtual bool HasPosition() const { return false; }
    virtual uint64_t GetPosition() const { return 0; }
    virtual bool CanSeek() const { return false; }
    virtual void SetPosition(uint64_t offset) {}

    bool GetSwap() const { return m_swap != 0; }
    void SetSwap(bool swap) { m_swap = swap; }
    bool GetSecondFlag() const { return m_secondFlag != 0; }
    void SetSecondFlag(bool flag) { m_secondFlag = flag; }
    uint16_t GetLargestItemSize() const { return m_largestItem; }

    void WriteU8(uint8_t v) { WriteTyped(v); }
    void WriteU16(uint16_t v) { WriteTyped(v); }
    void WriteS16(int16_t v) { WriteTyped(uint16_t(v)); }
    void WriteU32(uint32_t v) { WriteTyped(v); }
    void WriteS32(int32_t v) { WriteTyped(uint32_t(v)); }
    void WriteU64(uint64_t v) { WriteTyped(v); }
    void WriteZeroU32() { WriteTyped(uint32_t(0)); }

    // Bytes that did not arrive read as zero; callers that must know use the Try forms.
    uint8_t ReadU8() { return ReadTyped<uint8_t>(); }
    uint16_t ReadU16() { return ReadTyped<uint16_t>(); }
    uint32_t ReadU32() { return ReadTyped<uint32_t>(); }
    uint64_t ReadU64() { return ReadTyped<uint64_t>(); }
    bool TryReadU64(uint64_t& out);

    // Length field (16-bit, or 0xFFFF and a 32-bit length from 65535 on), then the characters.
    void WriteString(const fStringA& s);
    void WriteString(const char* chars, uint64_t n);
    void ReadString(fStringA& out);
    // The output is replaced only when every part arrived.
    bool TryReadString(fStringA& out);
    // Units follow the length in memory order whatever the swap flag.
    void WriteWString(const fStringW& s);
    bool TryReadWString(fStringW& out);

    // Untyped bytes: in place while the memory block has room, else through Write. An empty
    // write may pass null bytes (and a stream with no block yet has a null base).
    void WriteBytes(const void* bytes, uint64_t n)
    {
        if (m_direct && m_cursor <= m_size && Fits(n, m_capacity))
        {
            if (n)
                std::memcpy(m_base + m_cursor, bytes, n);
            m_cursor += n;
            if (m_size < m_cursor)
                m_size = m_cursor;
        }
        else
        {
            Write(bytes, n);
        }
    }

    // Appending to a memory block with at least `slack` bytes of room: where the caller may store
    // up to slack bytes, of which it then commits the first n (n <= slack). Null otherwise.
    uint8_t* AppendRoom(uint64_t slack)
    {
        // The size never exceeds the capacity, so at the end the room cannot wrap.
        return m_direct && m_cursor == m_size && m_capacity - m_cursor >= slack ? m_base + m_cursor : nullptr;
    }
    void CommitAppend(uint64_t n)
    {
        uint64_t end = m_cursor + n;
        m_cursor = end;
        // Two plain stores: merged into one 16-byte store, they would hold up the next append's
        // 8-byte loads of these fields until that store is done.
        __asm__("" : "+r"(end));
        m_size = end;
    }

    // Appending to a memory block with at least 8 bytes of room: the first n bytes of word in
    // memory order (n <= 8) go in with one 8-byte store. False, with nothing written, otherwise.
    // The cursor is read once, so the append's dependency on the one before is a single add.
    bool AppendWord(uint64_t word, uint64_t n)
    {
        const uint64_t cursor = m_cursor;
        if (!m_direct || cursor != m_size || m_capacity - cursor < 8)
            return false;
        std::memcpy(m_base + cursor, &word, 8);
        uint64_t end = cursor + n;
        m_cursor = end;
        // Two plain stores, as in CommitAppend.
        __asm__("" : "+r"(end));
        m_size = end;
        return true;
    }

    // Copies everything the source has left to read, 1024 bytes at a time.
    void AppendFrom(fBinaryStream& source);

protected:
    template <typename T>
    static T Swapped(T v)
    {
        if constexpr (sizeof(T) == 2)
            return T(__builtin_bswap16(v));
        else if constexpr (sizeof(T) == 4)
            return T(__builtin_bswap32(v));
        else if constexpr (sizeof(T) == 8)
            return T(__builtin_bswap64(v));
        else
            return v;
    }
    // Room for n bytes at the cursor below the limit; the cursor may lie beyond it (SetPosition
    // does not check), so no sum that could wrap is formed.
    bool Fits(uint64_t n, uint64_t limit) const { return m_cursor <= limit && limit - m_cursor >= n; }

    template <typename T>
    void WriteTyped(T v)
    {
        if (m_largestItem < sizeof(T))
            m_largestItem = sizeof(T);
        if (m_swap)
            v = Swapped(v);
        if (m_direct && Fits(sizeof(T), m_capacity))
        {
            if (m_cursor > m_size)
                std::memset(m_base + m_size, 0, m_cursor - m_size);
            std::memcpy(m_base + m_cursor, &v, sizeof(T));
            m_cursor += sizeof(T);
            if (m_size < m_cursor)
                m_size = m_cursor;
        }
        else
        {
            Write(&v, sizeof(T));
        }
    }

    template <typename T>
    T ReadTyped()
    {
        T v = 0;
        if (m_direct && Fits(sizeof(T), m_size))
        {
            std::memcpy(&v, m_base + m_cursor, sizeof(T));
            m_cursor += sizeof(T);
        }
        else
        {
            Read(&v, sizeof(T));
        }
        return m_swap ? Swapped(v) : v;
    }
    // Reads through Read only; false when fewer than sizeof(T) bytes arrived.
    template <typename T>
    bool TryReadTyped(T& out)
    {
        T v;
        if (Read(&v, sizeof(T)) != sizeof(T))
            return false;
        out = m_swap ? Swapped(v) : v;
        return true;
    }
    void WriteLength(uint64_t n);
    // Bytes certainly left to read, or UINT64_MAX when the stream cannot tell.
    uint64_t KnownRemaining() const;

    uint8_t m_swap = 0;
    uint8_t m_secondFlag = 0;
    uint8_t m_direct = 0;
    uint16_t m_largestItem = 1;
    uint8_t* m_base = nullptr;
    uint64_t m_cursor = 0;
    uint64_t m_size = 0;
    uint64_t m_capacity = 0;
};

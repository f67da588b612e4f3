// A small 9P2000 client for the file server's tests: builds T-messages, reads R-messages, and
// decodes the fields the tests compare. Blocking reads with a bounded wait; no protocol checks.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

struct NineBytes
{
    std::vector<uint8_t> b;
    NineBytes& U8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    NineBytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    NineBytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    NineBytes& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
    NineBytes& Str(const std::string& s)
    {
        U16(uint16_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // A whole message: size[4] type[1] tag[2] and this body.
    std::vector<uint8_t> Message(uint8_t type, uint16_t tag) const
    {
        NineBytes m;
        m.U32(uint32_t(b.size() + 7)).U8(type).U16(tag);
        m.b.insert(m.b.end(), b.begin(), b.end());
        return m.b;
    }
};

struct NineAnswer
{
    bool closed = false;  // the server closed the connection instead
    uint8_t type = 0;
    uint16_t tag = 0;
    std::vector<uint8_t> body;
    uint32_t at = 0;

    uint8_t U8() { return at < body.size() ? body[at++] : 0; }
    uint16_t U16() { return uint16_t(U8() | U8() << 8); }
    uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
    uint64_t U64() { return uint64_t(U32()) | uint64_t(U32()) << 32; }
    std::string Str()
    {
        const uint16_t n = U16();
        std::string s(body.begin() + at, body.begin() + std::min<size_t>(body.size(), at + n));
        at += n;
        return s;
    }
    // The text of an Rerror, or "" for any other answer.
    std::string Error() const
    {
        if (type != 107 || body.size() < 2)
            return "";
        return std::string(body.begin() + 2, body.end());
    }
};

// Reads one whole answer from the socket; closed when it ends (or nothing comes in 5 s).
inline NineAnswer NineReadAnswer(int socket)
{
    NineAnswer answer;
    std::vector<uint8_t> bytes;
    auto fill = [&](size_t n) {
        while (bytes.size() < n)
        {
            pollfd p{socket, POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1)
                return false;
            uint8_t chunk[8192];
            const ssize_t got = ::read(socket, chunk, std::min(sizeof chunk, n - bytes.size()));
            if (got <= 0)
                return false;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return true;
    };
    if (!fill(4))
    {
        answer.closed = true;
        return answer;
    }
    const uint32_t size = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    if (size < 7 || !fill(size))
    {
        answer.closed = true;
        return answer;
    }
    answer.type = bytes[4];
    answer.tag = uint16_t(bytes[5] | bytes[6] << 8);
    answer.body.assign(bytes.begin() + 7, bytes.end());
    return answer;
}

// True when the server has closed its side (reads end) within the wait.
inline bool NinePeerClosed(int socket)
{
    pollfd p{socket, POLLIN, 0};
    if (::poll(&p, 1, 5000) != 1)
        return false;
    uint8_t byte;
    return ::read(socket, &byte, 1) == 0;
}

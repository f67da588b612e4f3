// fNetAddress: a 128-byte socket address record in the engine's own family numbering (2 IPv4,
// 23 IPv6), laid out like a sockaddr_storage; zero-filled when empty. Numeric parse and print only:
// no name is ever looked up.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

struct sockaddr;

class fNetAddress
{
public:
    static constexpr uint16_t kFamilyIPv4 = 2;
    static constexpr uint16_t kFamilyIPv6 = 23;
    static constexpr uint32_t kSize = 128;
    // Longest text Parse accepts.
    static constexpr uint32_t kMaxTextLength = 74;

    fNetAddress() = default;

    uint16_t Family() const;
    // Host byte order.
    uint16_t Port() const;
    // 16 for IPv4, 28 for IPv6, 0 for anything else.
    uint32_t Length() const;
    const uint8_t* Bytes() const { return m_bytes; }
    uint8_t* Bytes() { return m_bytes; }

    // "host:port" (dotted IPv4) or "[host]:port" (IPv6). On a bad text ok is false and the
    // result is all zero.
    static fNetAddress Parse(const char* text, bool* ok);
    // "a.b.c.d:port" or "[host]:port"; the null string for any other family or when the host
    // cannot be printed.
    static fStringA ToString(const fNetAddress& address);
    // djb2 over ToString's text with ASCII upper case lowered: the bucket hash of address tables.
    static uint32_t Hash(const fNetAddress& address);
    static uint32_t HashText(const char* text);

    // Between the engine record and the platform's sockaddr (whose IPv6 family number differs).
    // ToNative writes at most kSize bytes and gives the length to pass, 0 for an unknown family.
    uint32_t ToNative(void* storage) const;
    static fNetAddress FromNative(const sockaddr* address, uint32_t length);

    // Families match and, for IPv4, port and address; for IPv6, port, scope id and address.
    // Records of other families compare equal on the family alone.
    friend bool operator==(const fNetAddress& a, const fNetAddress& b);

private:
    alignas(8) uint8_t m_bytes[kSize] = {};
};
static_assert(sizeof(fNetAddress) == 128, "the address record has sockaddr_storage's size");

// Numeric address parsing and printing through getaddrinfo/getnameinfo, with the family number
// translated between the engine's record (23 for IPv6) and the platform's (AF_INET6).
#include "network/fNetAddress.h"

#include "kestro/src/core/log/fLog.h"
#include "network/fNetCore.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

namespace
{
// Byte offsets shared by the engine record and both platform layouts.
constexpr uint32_t kNetAddrPortOffset = 2;
// The IPv4 address directly follows the two port bytes. IPv6 has four bytes of flow information
// there, so its address starts at 8 and, being 16 bytes long, ends where the scope id begins, at
// 24.
constexpr uint32_t kNetAddrV4HostOffset = 4;
constexpr uint32_t kNetAddrV6HostOffset = 8;
constexpr uint32_t kNetAddrV6ScopeOffset = 24;

uint16_t NetAddrRead16(const uint8_t* p)
{
    // Copying avoids reading a byte array through a uint16_t pointer, which the aliasing rules
    // forbid.
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
} // namespace

uint16_t fNetAddress::Family() const
{
    return NetAddrRead16(m_bytes);
}

uint16_t fNetAddress::Port() const
{
    // The record keeps the port in network order, as a sockaddr does: bytes 1F 90 give 8080 on any
    // host.
    return ntohs(NetAddrRead16(m_bytes + kNetAddrPortOffset));
}

uint32_t fNetAddress::Length() const
{
    switch (Family())
    {
    case kFamilyIPv4: return 16;
    case kFamilyIPv6: return 28;
    default: return 0;
    }
}

uint32_t fNetAddress::ToNative(void* storage) const
{
    const uint32_t length = Length();
    // The whole sockaddr_storage is cleared before the family is checked, so the caller must
    // provide that much room even for an empty record.
    std::memset(storage, 0, sizeof(sockaddr_storage));
    if (length == 0)
        return 0;
    std::memcpy(storage, m_bytes, length);
    const sa_family_t family = Family() == kFamilyIPv4 ? AF_INET : AF_INET6;
    // This must follow the copy, which brought the engine's family number along; the platform
    // would not take 23 for AF_INET6.
    std::memcpy(storage, &family, sizeof family);
    return length;
}

fNetAddress fNetAddress::FromNative(const sockaddr* address, uint32_t length)
{
    fNetAddress result;
    // The length has to cover the family field before sa_family may be read.
    if (!address || length < sizeof(sa_family_t) || length > kSize)
        return result;
    uint16_t family;
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in))
        family = kFamilyIPv4;
    else if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6))
        family = kFamilyIPv6;
    else
        return result;
    // Only the family's own structure is copied, however large length is, so the rest of the
    // record stays zero.
    std::memcpy(result.m_bytes, address, family == kFamilyIPv4 ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    std::memcpy(result.m_bytes, &family, 2);
    return result;
}

// IPv4 compares six bytes, two of port and four of address. The IPv6 flow information at bytes 4
// to 7 is left out, so records differing only there are equal.
bool operator==(const fNetAddress& a, const fNetAddress& b)
{
    const uint16_t family = a.Family();
    if (family != b.Family())
        return false;
    const uint8_t* x = a.m_bytes;
    const uint8_t* y = b.m_bytes;
    if (family == fNetAddress::kFamilyIPv4)
        return std::memcmp(x + kNetAddrPortOffset, y + kNetAddrPortOffset, 6) == 0;
    if (family == fNetAddress::kFamilyIPv6)
        return std::memcmp(x + kNetAddrPortOffset, y + kNetAddrPortOffset, 2) == 0 &&
               std::memcmp(x + kNetAddrV6HostOffset, y + kNetAddrV6HostOffset, 16) == 0 &&
               std::memcmp(x + kNetAddrV6ScopeOffset, y + kNetAddrV6ScopeOffset, 4) == 0;
    return true;
}

fNetAddress fNetAddress::Parse(const char* text, bool* ok)
{
    *ok = false;
    fNetAddress result;
    if (!text)
        return result;
    // An IPv6 host contains colons itself, so only the last one can separate the port. The
    // shortest bracketed host, "[::]", has four characters, which also keeps work[colon - 1]
    // inside the text.
    const char* lastColon = std::strrchr(text, ':');
    if (!lastColon || lastColon - text < 4)
        return result;
    const size_t textLength = std::strlen(text);
    if (textLength > kMaxTextLength)
        return result;

    char work[kMaxTextLength + 1];
    std::memcpy(work, text, textLength + 1);
    const size_t colon = static_cast<size_t>(lastColon - text);
    const char* host = work;
    uint16_t family = kFamilyIPv4;
    // For "[::1]:80" colon is 5 and work[4] is the bracket; ending the text there leaves host
    // "::1" and port "80".
    if (work[colon - 1] == ']')
    {
        family = kFamilyIPv6;
        work[colon - 1] = '\0';
        host = work + 1;
    }
    else
    {
        work[colon] = '\0';
    }
    const char* port = work + colon + 1;
    // A port such as "http" counts as 0 here and passes; AI_NUMERICSERV then makes getaddrinfo
    // refuse it. The bracket test stops an unclosed "[::1:80", which was taken for IPv4 above.
    if (std::strtoul(port, nullptr, 10) > 65535 || std::strchr(host, '['))
        return result;

    addrinfo hints = {};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = family == kFamilyIPv4 ? AF_INET : AF_INET6;
    addrinfo* list = nullptr;
    const int status = getaddrinfo(host, port, &hints, &list);
    if (status != 0)
    {
        fLogWarn(g_logNetCore, "fNetCore", "getaddrinfo(\"%s\", \"%s\") failed: %s", host, port, gai_strerror(status));
        return result;
    }
    // With no socket type in the hints the same address may be listed several times, so the first
    // entry is enough.
    if (list && list->ai_addrlen <= kSize)
    {
        result = FromNative(list->ai_addr, list->ai_addrlen);
        *ok = result.Family() == family;
    }
    freeaddrinfo(list);
    return result;
}

fStringA fNetAddress::ToString(const fNetAddress& address)
{
    const uint8_t* b = address.m_bytes;
    if (address.Family() == kFamilyIPv4)
    {
        const uint8_t* h = b + kNetAddrV4HostOffset;
        char host[16];
        std::snprintf(host, sizeof host, "%d.%d.%d.%d", h[0], h[1], h[2], h[3]);
        return String::Format("%s:%u", host, static_cast<unsigned>(address.Port()));
    }
    if (address.Family() == kFamilyIPv6)
    {
        // getnameinfo understands only the platform's family number, hence the conversion first.
        sockaddr_storage native;
        const uint32_t length = address.ToNative(&native);
        char host[1025];
        char service[6];
        const int status = getnameinfo(reinterpret_cast<const sockaddr*>(&native), length, host, sizeof host, service,
                                       sizeof service, NI_NUMERICHOST | NI_NUMERICSERV);
        if (status != 0)
        {
            fLogWarn(g_logNetCore, "fNetCore", "getnameinfo failed: %s", gai_strerror(status));
            return fStringA();
        }
        return String::Format("[%s]:%s", host, service);
    }
    return fStringA();
}

uint32_t fNetAddress::HashText(const char* text)
{
    // Null and empty text both give 5381; "A" and "a" both give 5381 * 33 + 97 = 177670. Longer
    // texts wrap modulo 2^32.
    uint32_t h = 5381;
    for (const char* c = text; c && *c; ++c)
    {
        uint8_t ch = static_cast<uint8_t>(*c);
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<uint8_t>(ch - 'A' + 'a');
        h = h * 33 + ch;
    }
    return h;
}

uint32_t fNetAddress::Hash(const fNetAddress& address)
{
    // Hashing the printed form gives equal addresses equal hashes, since the ignored flow
    // information is never printed.
    const fStringA text = ToString(address);
    return HashText(text.CStr());
}

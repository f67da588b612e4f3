// Writing STUN/TURN requests into a bounded buffer and reading answers: every attribute length is
// checked against the message before its value is touched.
#include "network/fNetStunMessage.h"

#include "kestro/src/core/crypto/fSha1.h"
#include "network/fNetAddress.h"
#include "network/fNetTurnCredentials.h"

#include <mbedtls/md5.h>

#include <cstring>

namespace
{
constexpr uint16_t kStunAttrUsername = 0x0006;
constexpr uint16_t kStunAttrIntegrity = 0x0008;
constexpr uint16_t kStunAttrErrorCode = 0x0009;
constexpr uint16_t kStunAttrChannelNumber = 0x000C;
constexpr uint16_t kStunAttrLifetime = 0x000D;
constexpr uint16_t kStunAttrPeerAddress = 0x0012;
constexpr uint16_t kStunAttrRealm = 0x0014;
constexpr uint16_t kStunAttrNonce = 0x0015;
constexpr uint16_t kStunAttrRequestedTransport = 0x0019;

uint16_t StunRead16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

uint32_t StunRead32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A big-endian writer over the request buffer; Ok() is false once anything did not fit.
class StunWriter
{
public:
    explicit StunWriter(uint8_t* out) : m_out(out) {}
    bool Ok() const { return m_ok; }
    uint32_t Length() const { return m_at; }
    uint8_t* Data() { return m_out; }
    void Put(const void* bytes, uint32_t n)
    {
        if (!m_ok || fNetStunMessage::kMaxRequest - m_at < n)
        {
            m_ok = false;
            return;
        }
        std::memcpy(m_out + m_at, bytes, n);
        m_at += n;
    }
    void U16(uint16_t v)
    {
        const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
        Put(b, 2);
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v >> 16));
        U16(uint16_t(v));
    }
    void Attribute(uint16_t type, const void* value, uint32_t n)
    {
        U16(type);
        U16(static_cast<uint16_t>(n));
        Put(value, n);
        static const uint8_t kZero[3] = {};
        Put(kZero, (4 - n % 4) % 4);
    }
    void SetLength(uint16_t length)
    {
        m_out[2] = uint8_t(length >> 8);
        m_out[3] = uint8_t(length);
    }

private:
    uint8_t* m_out;
    uint32_t m_at = 0;
    bool m_ok = true;
};

void StunHeader(StunWriter& out, uint16_t type, const fNetStunTransactionId& id)
{
    out.U16(type);
    out.U16(0);
    out.U32(fNetStunMessage::kMagicCookie);
    out.Put(id.bytes, 12);
}

// The credential attributes and MESSAGE-INTEGRITY, or the plain length; false when the
// credentials cannot be sent.
bool StunFinish(StunWriter& out, const fNetTurnCredentials* credentials)
{
    if (!credentials)
    {
        out.SetLength(static_cast<uint16_t>(out.Length() - 20));
        return out.Ok();
    }
    if (credentials->username.Length() > fNetStunMessage::kMaxUsername ||
        credentials->realm.Length() > fNetStunMessage::kMaxRealmOrNonce ||
        credentials->nonce.Length() > fNetStunMessage::kMaxRealmOrNonce)
        return false;
    uint8_t key[16];
    if (!fNetStunMessage::LongTermKey(*credentials, key))
        return false;
    out.Attribute(kStunAttrRealm, credentials->realm.CStr(), uint32_t(credentials->realm.Length()));
    out.Attribute(kStunAttrNonce, credentials->nonce.CStr(), uint32_t(credentials->nonce.Length()));
    out.Attribute(kStunAttrUsername, credentials->username.CStr(), uint32_t(credentials->username.Length()));
    if (!out.Ok())
        return false;
    // The length counts MESSAGE-INTEGRITY, which covers everything before it.
    out.SetLength(static_cast<uint16_t>(out.Length() - 20 + 24));
    uint8_t mac[fSha1::kDigestSize];
    fHmacSha1(key, sizeof key, out.Data(), out.Length(), mac);
    out.Attribute(kStunAttrIntegrity, mac, sizeof mac);
    return out.Ok();
}
} // namespace

bool fNetStunTransactionId::operator==(const fNetStunTransactionId& o) const
{
    return std::memcmp(bytes, o.bytes, sizeof bytes) == 0;
}

bool fNetStunMessage::LongTermKey(const fNetTurnCredentials& credentials, uint8_t key[16])
{
    const fStringA& password = credentials.password;
    char prepared[1024];
    uint32_t n = 0;
    for (uint64_t i = 0; i < password.Length(); ++i)
    {
        const uint8_t c = static_cast<uint8_t>(password[i]);
        if (c == 0xAD)
            continue;
        if (c <= 0x1F || (c >= 0x7F && c <= 0x9F) || n + 1 >= sizeof prepared)
            return false;
        prepared[n++] = (c == 0x20 || c == 0xA0) ? ' ' : static_cast<char>(c);
    }
    const fStringA text = fStringA::Concat(credentials.username.CStr(), credentials.username.Length(), ":", 1);
    const fStringA withRealm = fStringA::Concat(text.CStr(), text.Length(), credentials.realm.CStr(),
                                                credentials.realm.Length());
    const fStringA withColon = fStringA::Concat(withRealm.CStr(), withRealm.Length(), ":", 1);
    const fStringA all = fStringA::Concat(withColon.CStr(), withColon.Length(), prepared, n);
    return mbedtls_md5_ret(reinterpret_cast<const unsigned char*>(all.CStr()), all.Length(), key) == 0;
}

uint32_t fNetStunMessage::WriteBinding(uint8_t* out, const fNetStunTransactionId& id)
{
    StunWriter w(out);
    StunHeader(w, kBinding, id);
    return StunFinish(w, nullptr) ? w.Length() : 0;
}

uint32_t fNetStunMessage::WriteRefresh(uint8_t* out, const fNetStunTransactionId& id,
                                       const fNetTurnCredentials* credentials)
{
    StunWriter w(out);
    StunHeader(w, kRefresh, id);
    return StunFinish(w, credentials) ? w.Length() : 0;
}

uint32_t fNetStunMessage::WriteChannelBind(uint8_t* out, const fNetStunTransactionId& id, uint16_t channel,
                                           const fNetAddress& peer, const fNetTurnCredentials* credentials)
{
    StunWriter w(out);
    StunHeader(w, kChannelBind, id);
    const uint8_t number[4] = {uint8_t(channel >> 8), uint8_t(channel), 0, 0};
    w.Attribute(kStunAttrChannelNumber, number, 4);
    // XOR-PEER-ADDRESS as RFC 5389 defines XOR-MAPPED-ADDRESS: port and address masked by the
    // cookie (and, for IPv6, the transaction id behind it).
    uint8_t mask[16];
    const uint32_t cookie = kMagicCookie;
    const uint8_t cookieBytes[4] = {uint8_t(cookie >> 24), uint8_t(cookie >> 16), uint8_t(cookie >> 8), uint8_t(cookie)};
    std::memcpy(mask, cookieBytes, 4);
    std::memcpy(mask + 4, id.bytes, 12);
    uint8_t value[20] = {};
    const uint8_t* raw = peer.Bytes();
    const uint16_t port = peer.Port() ^ uint16_t(cookie >> 16);
    value[2] = uint8_t(port >> 8);
    value[3] = uint8_t(port);
    uint32_t valueLength = 0;
    if (peer.Family() == fNetAddress::kFamilyIPv4)
    {
        value[1] = 1;
        for (int i = 0; i < 4; ++i)
            value[4 + i] = raw[4 + i] ^ mask[i];
        valueLength = 8;
    }
    else if (peer.Family() == fNetAddress::kFamilyIPv6)
    {
        value[1] = 2;
        for (int i = 0; i < 16; ++i)
            value[4 + i] = raw[8 + i] ^ mask[i];
        valueLength = 20;
    }
    else
        return 0;
    w.Attribute(kStunAttrPeerAddress, value, valueLength);
    return StunFinish(w, credentials) ? w.Length() : 0;
}

uint32_t fNetStunMessage::WriteAllocate(uint8_t* out, const fNetStunTransactionId& id,
                                        const fNetTurnCredentials* credentials)
{
    StunWriter w(out);
    StunHeader(w, kAllocate, id);
    const uint8_t udp[4] = {17, 0, 0, 0};
    w.Attribute(kStunAttrRequestedTransport, udp, 4);
    return StunFinish(w, credentials) ? w.Length() : 0;
}

bool fNetStunMessage::ReadAnswer(const uint8_t* bytes, uint32_t length, fNetStunAnswer* answer)
{
    if (length < 20 || (bytes[0] & 0xC0) != 0 || StunRead32(bytes + 4) != kMagicCookie)
        return false;
    const uint16_t type = StunRead16(bytes);
    const uint16_t messageClass = type & 0x0110;
    if (messageClass != 0x0100 && messageClass != 0x0110)
        return false;
    const uint32_t bodyLength = StunRead16(bytes + 2);
    if (bodyLength % 4 != 0 || bodyLength > length - 20)
        return false;
    answer->type = type;
    std::memcpy(answer->id.bytes, bytes + 8, 12);
    answer->status = messageClass == 0x0100 ? 0 : 1;
    answer->lifetime = 0;
    answer->nonce = fStringA();
    answer->realm = fStringA();
    const uint8_t* at = bytes + 20;
    const uint8_t* end = at + bodyLength;
    while (end - at >= 4)
    {
        const uint16_t attribute = StunRead16(at);
        const uint32_t n = StunRead16(at + 2);
        const uint32_t padded = (n + 3) & ~3u;
        if (uint32_t(end - at - 4) < padded)
            return false;
        const uint8_t* value = at + 4;
        if (attribute == kStunAttrErrorCode && n >= 4 && messageClass == 0x0110)
            answer->status = (value[2] & 7) * 100u + value[3];
        else if (attribute == kStunAttrLifetime && n == 4)
            answer->lifetime = StunRead32(value);
        else if (attribute == kStunAttrNonce && n <= kMaxRealmOrNonce)
            answer->nonce = fStringA::FromChars(reinterpret_cast<const char*>(value), n);
        else if (attribute == kStunAttrRealm && n <= kMaxRealmOrNonce)
            answer->realm = fStringA::FromChars(reinterpret_cast<const char*>(value), n);
        at += 4 + padded;
    }
    return at == end;
}

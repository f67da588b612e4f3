// fNetStunMessage: STUN (RFC 5389) and TURN (RFC 5766) requests and answers on the wire, all
// big-endian: a 20-byte header {type, length, magic cookie, transaction id} and attributes
// padded to 4 bytes. Requests with credentials end in MESSAGE-INTEGRITY keyed by the long-term key.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fNetAddress;
struct fNetTurnCredentials;

struct fNetStunTransactionId
{
    uint8_t bytes[12];
    bool operator==(const fNetStunTransactionId& o) const;
};

// What an answer said about its transaction.
struct fNetStunAnswer
{
    fNetStunTransactionId id{};
    uint16_t type = 0;
    // 0 for a success answer, else the ERROR-CODE (class * 100 + number), 1 when it has none.
    uint32_t status = 0;
    uint32_t lifetime = 0;
    fStringA nonce;
    fStringA realm;
};

class fNetStunMessage
{
public:
    static constexpr uint32_t kMagicCookie = 0x2112A442u;
    static constexpr uint16_t kBinding = 0x0001;
    static constexpr uint16_t kAllocate = 0x0003;
    static constexpr uint16_t kRefresh = 0x0004;
    static constexpr uint16_t kChannelBind = 0x0009;
    // Room for any request this module writes: credentials at their RFC limits and a peer address.
    static constexpr uint32_t kMaxRequest = 2048;
    // RFC 5389's bounds: a username under 513 bytes, realm and nonce under 128 characters (763 bytes).
    static constexpr uint32_t kMaxUsername = 512;
    static constexpr uint32_t kMaxRealmOrNonce = 763;

    // The MD5 of "username:realm:password" with the password prepared byte by byte (0xAD
    // dropped, 0x20 and 0xA0 a space). False, and nothing written, for a password with a control
    // byte (0x00 to 0x1F or 0x7F to 0x9F).
    static bool LongTermKey(const fNetTurnCredentials& credentials, uint8_t key[16]);

    // Each writes a whole request into out (kMaxRequest bytes) and gives its length; 0 when the
    // credentials are beyond their bounds or unusable (nothing is to be sent then). Null
    // credentials write no credential attributes.
    static uint32_t WriteBinding(uint8_t* out, const fNetStunTransactionId& id);
    static uint32_t WriteRefresh(uint8_t* out, const fNetStunTransactionId& id, const fNetTurnCredentials* credentials);
    static uint32_t WriteChannelBind(uint8_t* out, const fNetStunTransactionId& id, uint16_t channel,
                                     const fNetAddress& peer, const fNetTurnCredentials* credentials);
    // An Allocate for a UDP relay (REQUESTED-TRANSPORT 17), with or without credentials.
    static uint32_t WriteAllocate(uint8_t* out, const fNetStunTransactionId& id, const fNetTurnCredentials* credentials);

    // Reads a success or error answer; false for anything else (a request, an indication, a
    // message whose attributes run past its length or its length past the bytes).
    static bool ReadAnswer(const uint8_t* bytes, uint32_t length, fNetStunAnswer* answer);
};

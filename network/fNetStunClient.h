// fNetStunClient: sends STUN and TURN requests and keeps their transactions until answered or
// timed out (1 s). The table is guarded by the client's lock: the frame thread sends and times
// out, the receiving side completes answers, possibly on another thread.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "network/fNetAddress.h"
#include "network/fNetStunMessage.h"
#include "network/fNetStunRequest.h"

#include <cstdint>

struct fNetTurnCredentials;

class fNetStunSender
{
public:
    virtual ~fNetStunSender() = default;
    virtual void Send(const fNetAddress& destination, const uint8_t* bytes, uint32_t length) = 0;
};

class fNetStunClient
{
public:
    static constexpr int64_t kTimeoutNs = 1'000'000'000;
    using ClockFunction = int64_t (*)();

    // The transaction ids' generator starts from the system's random bytes.
    explicit fNetStunClient(fNetStunSender* sender);

    void SetClock(ClockFunction clock) { m_clock = clock; }
    int64_t Now() const { return m_clock(); }

    // Each gives the pending request, or an empty handle when nothing could be sent (the
    // credentials out of bounds, or no memory).
    fNetStunRequestHandle SendBinding(const fNetAddress& destination);
    fNetStunRequestHandle SendRefresh(const fNetAddress& destination, const fNetTurnCredentials* credentials);
    fNetStunRequestHandle SendChannelBind(const fNetAddress& destination, const fNetAddress& peer, uint16_t channel,
                                          const fNetTurnCredentials* credentials);
    fNetStunRequestHandle SendAllocate(const fNetAddress& destination, const fNetTurnCredentials* credentials);

    // Every transaction past its deadline ends with status 3.
    void TimeOutTransactions();
    // The receiving side: completes the transaction an answer belongs to. False when the bytes
    // are no answer or no transaction waits for it.
    bool HandleAnswer(const uint8_t* bytes, uint32_t length);

    uint64_t PendingCount();

private:
    struct Transaction
    {
        fNetStunTransactionId id;
        int64_t deadlineNs;
        fNetStunRequestHandle request;
    };

    fNetStunTransactionId NextId();
    fNetStunRequestHandle Send(fNetStunRequest::Kind kind, const fNetAddress& destination, const uint8_t* bytes,
                               uint32_t length, const fNetStunTransactionId& id, const char* what);

    fCriticalSection m_lock;
    fNetStunSender* m_sender;
    ClockFunction m_clock;
    uint32_t m_generator;
    // Few transactions are ever open at once: a Binding, a Refresh and a ChannelBind per channel.
    fArray<Transaction> m_transactions;
};

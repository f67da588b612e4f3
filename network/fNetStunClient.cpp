// Transactions of the STUN client: ids from a 32-bit xorshift generator (three outputs make 12
// bytes), a deadline 1 s after the send, and completion by whichever comes first, the answer or
// the time-out.
#include "network/fNetStunClient.h"

#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/time/fTime.h"

#include <sys/random.h>

#include <cstring>

KESTRO_LOG_CHANNEL(g_logNetStun, "fNetNATTraversal_STUN");

fNetStunClient::fNetStunClient(fNetStunSender* sender) : m_sender(sender), m_clock(&fGetTimeSinceStartNs)
{
    uint32_t seed = 0;
    if (::getrandom(&seed, sizeof seed, 0) != sizeof seed || seed == 0)
        seed = static_cast<uint32_t>(fGetTimeSinceStartNs()) | 1u;
    m_generator = seed;
}

fNetStunTransactionId fNetStunClient::NextId()
{
    fScopedLock hold(m_lock);
    fNetStunTransactionId id;
    uint32_t x = m_generator;
    for (int word = 0; word < 3; ++word)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        std::memcpy(id.bytes + 4 * word, &x, 4);
    }
    m_generator = x;
    return id;
}

fNetStunRequestHandle fNetStunClient::Send(fNetStunRequest::Kind kind, const fNetAddress& destination,
                                           const uint8_t* bytes, uint32_t length, const fNetStunTransactionId& id,
                                           const char* what)
{
    if (length == 0)
        return fNetStunRequestHandle();
    fNetStunRequestHandle request = fNetStunRequestHandle::MakeInPlace(kind);
    if (!request)
        return request;
    m_lock.Lock();
    m_transactions.PushBack(Transaction{id, m_clock() + kTimeoutNs, request});
    m_lock.Unlock();
    const fStringA text = fNetAddress::ToString(destination);
    fLogDebug(g_logNetStun, "fNetNATTraversal_STUN", "Sending %s to %s", what, text.CStr());
    if (m_sender)
        m_sender->Send(destination, bytes, length);
    return request;
}

fNetStunRequestHandle fNetStunClient::SendBinding(const fNetAddress& destination)
{
    uint8_t message[fNetStunMessage::kMaxRequest];
    const fNetStunTransactionId id = NextId();
    return Send(fNetStunRequest::kBinding, destination, message, fNetStunMessage::WriteBinding(message, id), id,
                "Binding Request");
}

fNetStunRequestHandle fNetStunClient::SendRefresh(const fNetAddress& destination, const fNetTurnCredentials* credentials)
{
    uint8_t message[fNetStunMessage::kMaxRequest];
    const fNetStunTransactionId id = NextId();
    return Send(fNetStunRequest::kRefresh, destination, message,
                fNetStunMessage::WriteRefresh(message, id, credentials), id, "RefreshRequest");
}

fNetStunRequestHandle fNetStunClient::SendChannelBind(const fNetAddress& destination, const fNetAddress& peer,
                                                      uint16_t channel, const fNetTurnCredentials* credentials)
{
    uint8_t message[fNetStunMessage::kMaxRequest];
    const fNetStunTransactionId id = NextId();
    return Send(fNetStunRequest::kChannelBind, destination, message,
                fNetStunMessage::WriteChannelBind(message, id, channel, peer, credentials), id, "ChannelBindRequest");
}

fNetStunRequestHandle fNetStunClient::SendAllocate(const fNetAddress& destination, const fNetTurnCredentials* credentials)
{
    uint8_t message[fNetStunMessage::kMaxRequest];
    const fNetStunTransactionId id = NextId();
    return Send(fNetStunRequest::kAllocate, destination, message,
                fNetStunMessage::WriteAllocate(message, id, credentials), id, "AllocateRequest");
}

void fNetStunClient::TimeOutTransactions()
{
    m_lock.Lock();
    const int64_t now = m_clock();
    for (uint64_t i = m_transactions.Count(); i-- > 0;)
    {
        if (m_transactions[i].deadlineNs >= now)
            continue;
        m_transactions[i].request->Complete(fNetStunRequest::kTimedOut, 0, fStringA());
        m_transactions.Erase(&m_transactions[i], &m_transactions[i] + 1);
    }
    m_lock.Unlock();
}

bool fNetStunClient::HandleAnswer(const uint8_t* bytes, uint32_t length)
{
    fNetStunAnswer answer;
    if (!fNetStunMessage::ReadAnswer(bytes, length, &answer))
        return false;
    m_lock.Lock();
    for (uint64_t i = 0; i < m_transactions.Count(); ++i)
    {
        if (!(m_transactions[i].id == answer.id))
            continue;
        fNetStunRequestHandle request = m_transactions[i].request;
        m_transactions.Erase(&m_transactions[i], &m_transactions[i] + 1);
        m_lock.Unlock();
        request->Complete(answer.status, answer.lifetime, answer.nonce, answer.realm);
        return true;
    }
    m_lock.Unlock();
    return false;
}

uint64_t fNetStunClient::PendingCount()
{
    m_lock.Lock();
    const uint64_t count = m_transactions.Count();
    m_lock.Unlock();
    return count;
}

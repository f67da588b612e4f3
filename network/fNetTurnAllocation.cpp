// The allocation's timers. Due times are compared strictly (a time equal to now is not yet past);
// a request that failed leaves its due time in the past, so it goes again at the next upkeep.
#include "network/fNetTurnAllocation.h"

#include "kestro/src/core/log/fLog.h"
#include "network/fNetStunClient.h"

KESTRO_LOG_CHANNEL_EXTERN(g_logNetStun);

namespace
{
constexpr int64_t kTurnSecondNs = 1'000'000'000;
} // namespace

fNetTurnAllocation::fNetTurnAllocation(fNetStunClient* client, const fNetAddress& server,
                                       const fNetTurnCredentials& credentials)
    : m_client(client), m_server(server), m_credentials(credentials)
{
}

void fNetTurnAllocation::SetState(uint32_t state)
{
    fScopedLock hold(m_lock);
    m_state = state;
}

uint32_t fNetTurnAllocation::State()
{
    fScopedLock hold(m_lock);
    return m_state;
}

void fNetTurnAllocation::AddFreeChannelNumber(uint16_t number)
{
    fScopedLock hold(m_lock);
    if (number >= 0x4000 && number <= 0x7FFF)
        m_freeNumbers.PushBack(number);
}

fNetTurnAllocation::Channel* fNetTurnAllocation::FindChannel(const fNetAddress& peer)
{
    for (Channel& channel : m_channels)
        if (channel.peer == peer)
            return &channel;
    return nullptr;
}

uint16_t fNetTurnAllocation::BindChannel(const fNetAddress& peer)
{
    fScopedLock hold(m_lock);
    if (m_freeNumbers.IsEmpty() || FindChannel(peer))
        return 0;
    const uint16_t number = m_freeNumbers[0];
    m_freeNumbers.Erase(m_freeNumbers.Data(), m_freeNumbers.Data() + 1);
    Channel channel;
    channel.peer = peer;
    channel.number = number;
    channel.state = kChannelBound;
    // Due at once: the next upkeep sends its first ChannelBind.
    channel.timeNs = m_client->Now() - 1;
    m_channels.PushBack(channel);
    return number;
}

void fNetTurnAllocation::RunUpkeep()
{
    m_client->TimeOutTransactions();
    fScopedLock hold(m_lock);
    if (m_state == kUnallocated || m_state == kAllocating)
        UpkeepAllocate();
    if (m_state != kAllocated)
        return;
    UpkeepRequests();
    UpkeepChannels();
}

void fNetTurnAllocation::UpkeepAllocate()
{
    fScopedLock hold(m_lock);
    if (m_allocate)
    {
        const uint32_t status = m_allocate->Status();
        if (status == fNetStunRequest::kPending)
            return;
        const bool signedRequest = m_allocateSigned;
        fNetStunRequestHandle answered = m_allocate;
        m_allocate = fNetStunRequestHandle();
        if (status == fNetStunRequest::kSuccess)
        {
            m_state = kAllocated;
            m_nextRefreshNs = m_client->Now() + (int64_t(answered->Lifetime()) - 60) * kTurnSecondNs;
            return;
        }
        if (status == 401 && signedRequest)
        {
            m_state = kRefused;
            fLogWarn(g_logNetStun, "fNetNATTraversal_STUN", "The TURN server refused the credentials.");
            return;
        }
        if (status == 401 || status == fNetStunRequest::kStaleNonce)
        {
            if (!answered->Realm().IsEmpty())
                m_credentials.realm = answered->Realm();
            m_credentials.nonce = answered->Nonce();
        }
        // Anything else (a time-out among them) sends the Allocate again below.
    }
    m_allocateSigned = !m_credentials.realm.IsEmpty() && !m_credentials.nonce.IsEmpty();
    m_allocate = m_client->SendAllocate(m_server, m_allocateSigned ? &m_credentials : nullptr);
    m_state = kAllocating;
}

void fNetTurnAllocation::UpkeepRequests()
{
    fScopedLock hold(m_lock);
    const int64_t now = m_client->Now();
    if (m_binding && m_binding->Status() != fNetStunRequest::kPending)
    {
        if (m_binding->Status() != fNetStunRequest::kTimedOut)
            m_nextBindingNs = now + kBindingIntervalNs;
        m_binding = fNetStunRequestHandle();
    }
    else if (!m_binding && m_nextBindingNs < now)
        m_binding = m_client->SendBinding(m_server);

    if (now < m_nextRefreshNs)
        return;
    if (!m_refresh)
    {
        m_refresh = m_client->SendRefresh(m_server, &m_credentials);
        return;
    }
    const uint32_t status = m_refresh->Status();
    if (status == fNetStunRequest::kPending)
        return;
    if (status == fNetStunRequest::kStaleNonce)
        m_credentials.nonce = m_refresh->Nonce();
    else if (status == fNetStunRequest::kSuccess)
        // A lifetime under 60 s gives a time already past: the next Refresh goes at once.
        m_nextRefreshNs = now + (int64_t(m_refresh->Lifetime()) - 60) * kTurnSecondNs;
    m_refresh = fNetStunRequestHandle();
}

void fNetTurnAllocation::UpkeepChannels()
{
    fScopedLock hold(m_lock);
    const int64_t now = m_client->Now();
    for (uint64_t i = m_channels.Count(); i-- > 0;)
    {
        Channel& channel = m_channels[i];
        const bool answered = channel.pending && channel.pending->Status() != fNetStunRequest::kPending;
        if (channel.state == kChannelBound)
        {
            if (answered)
            {
                const uint32_t status = channel.pending->Status();
                if (status == fNetStunRequest::kSuccess)
                    channel.timeNs = now + kChannelRefreshNs;
                else if (status == fNetStunRequest::kStaleNonce)
                    m_credentials.nonce = channel.pending->Nonce();
                channel.pending = fNetStunRequestHandle();
            }
            else if (!channel.pending && channel.timeNs < now)
                channel.pending = m_client->SendChannelBind(m_server, channel.peer, channel.number, &m_credentials);
        }
        else if (channel.state == kChannelReleased)
        {
            if (answered)
            {
                // The server may hold the binding until 300 s after this bind's refresh time.
                if (channel.pending->Status() == fNetStunRequest::kSuccess)
                    channel.timeNs = now + kChannelRefreshNs;
                channel.timeNs += kChannelQuarantineNs;
                channel.pending = fNetStunRequestHandle();
            }
            else if (!channel.pending && channel.timeNs < now)
            {
                m_freeNumbers.PushBack(channel.number);
                m_channels.Erase(&m_channels[i], &m_channels[i] + 1);
            }
        }
    }
}

void fNetTurnAllocation::UnbindChannel(const fNetAddress& peer)
{
    fScopedLock hold(m_lock);
    Channel* channel = FindChannel(peer);
    if (!channel)
        return;
    if (channel->state != kChannelReleased && !channel->pending)
        channel->timeNs += kChannelQuarantineNs;
    const fStringA text = fNetAddress::ToString(peer);
    fLogInfo(g_logNetStun, "fNetNATTraversal_STUN", "Channel %hx unbound from %s.", channel->number, text.CStr());
    channel->state = kChannelReleased;
}

fNetTurnCredentials fNetTurnAllocation::Credentials()
{
    fScopedLock hold(m_lock);
    return m_credentials;
}

int64_t fNetTurnAllocation::NextRefreshNs()
{
    fScopedLock hold(m_lock);
    return m_nextRefreshNs;
}

int64_t fNetTurnAllocation::NextBindingNs()
{
    fScopedLock hold(m_lock);
    return m_nextBindingNs;
}

fArray<fNetTurnAllocation::Channel> fNetTurnAllocation::Channels()
{
    fScopedLock hold(m_lock);
    return m_channels;
}

fArray<uint16_t> fNetTurnAllocation::FreeChannelNumbers()
{
    fScopedLock hold(m_lock);
    return m_freeNumbers;
}

// The loopback stream transport's receiving thread: poll over a wake pipe, the listening socket
// and each client; whole messages become requests in the server's queue, and each client's end
// is queued after its last request, so the server never sees a request of a destroyed connection.
#include "network/fNetStreamTransport.h"

#include "kestro/src/core/log/fLog.h"
#include "network/f9PConnection.h"
#include "network/f9PServer.h"
#include "network/fNetAddress.h"
#include "network/fNetCore.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kStreamReadChunk = 16384;
}

fNetStreamTransport::~fNetStreamTransport()
{
    Stop();
}

bool fNetStreamTransport::Start(uint16_t port)
{
    if (m_thread)
        return true;
    m_listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenSocket < 0)
    {
        fNetCore::LastErrorText("socket");
        return false;
    }
    const int on = 1;
    ::setsockopt(m_listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Nobody is authenticated, so the files are offered to this machine only.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenSocket, 8) != 0 ||
        ::getsockname(m_listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        fNetCore::LastErrorText("listen");
        Stop();
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_stopping.store(false, std::memory_order_relaxed);
    m_thread = Thread::Create(&m_threadObject, &ThreadEntry, this, 0);
    if (!m_thread)
    {
        Stop();
        return false;
    }
    m_thread->name = "NetStreamTransport";
    m_thread->Resume();
    return true;
}

void fNetStreamTransport::Stop()
{
    if (m_thread)
    {
        // A thread waiting for room in the server's queue gives up; then poll is woken.
        m_server->StopQueue();
        m_stopping.store(true, std::memory_order_release);
        const uint8_t byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
        m_thread->StopAndJoin();
        m_thread = nullptr;
    }
    m_clients.Clear();
    if (m_listenSocket >= 0)
        ::close(m_listenSocket);
    m_listenSocket = -1;
    for (int& end : m_wake)
    {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

void fNetStreamTransport::ThreadEntry(Thread* thread)
{
    static_cast<fNetStreamTransport*>(thread->userData)->Run();
}

void fNetStreamTransport::Run()
{
    fArray<pollfd> polls;
    while (!m_stopping.load(std::memory_order_acquire))
    {
        polls.Clear();
        polls.PushBack(pollfd{m_wake[0], POLLIN, 0});
        polls.PushBack(pollfd{m_listenSocket, POLLIN, 0});
        for (const Client& client : m_clients)
            polls.PushBack(pollfd{client.socket, POLLIN, 0});
        if (::poll(polls.Data(), polls.Count(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            fNetCore::LastErrorText("poll");
            break;
        }
        if (polls[0].revents)
        {
            uint8_t drain[16];
            while (::read(m_wake[0], drain, sizeof drain) > 0)
            {
            }
        }
        // Clients first: the array may grow when one is accepted.
        for (uint64_t i = m_clients.Count(); i-- > 0;)
        {
            if (!polls[2 + i].revents)
                continue;
            if (!ReadFrom(m_clients[i]))
            {
                EndClient(m_clients[i]);
                m_clients.Erase(&m_clients[i], &m_clients[i] + 1);
            }
        }
        if (polls[1].revents & POLLIN)
            Accept();
    }
}

void fNetStreamTransport::Accept()
{
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    const int socket = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
    if (socket < 0)
    {
        if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED)
            fNetCore::LastErrorText("accept");
        return;
    }
    const uint32_t id = m_nextId++;
    f9PConnection* connection = new (std::nothrow) f9PConnection(socket, id);
    if (!connection || !m_server->Enqueue(f9PServer::kQueueConnection, connection))
    {
        delete connection;
        ::close(socket);
        return;
    }
    m_lock.Lock();
    ConnectionInfo& info = m_info[id];
    info.remoteAddress = fNetAddress::ToString(fNetAddress::FromNative(reinterpret_cast<sockaddr*>(&from), length));
    info.open = true;
    ++m_accepted;
    m_lock.Unlock();
    PushEvent(fNetEvent::kAccepted, id);
    Client& client = m_clients.EmplaceBack();
    client.socket = socket;
    client.id = id;
    client.connection = connection;
}

bool fNetStreamTransport::ReadFrom(Client& client)
{
    uint8_t chunk[kStreamReadChunk];
    const ssize_t got = ::recv(client.socket, chunk, sizeof chunk, MSG_DONTWAIT);
    if (got == 0)
        return false;
    if (got < 0)
        return errno == EAGAIN || errno == EINTR;
    for (ssize_t i = 0; i < got; ++i)
        client.buffer.PushBack(chunk[i]);

    uint64_t used = 0;
    uint64_t requests = 0;
    bool keep = true;
    const uint32_t limit = client.connection->messageSize.load(std::memory_order_relaxed);
    while (client.buffer.Count() - used >= 4)
    {
        const uint8_t* at = client.buffer.Data() + used;
        const uint32_t size = uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
        // Refused before a byte more is kept: no client may make the server hold more than the
        // size it negotiated.
        if (size < 7 || size > limit)
        {
            keep = false;
            break;
        }
        if (client.buffer.Count() - used < size)
            break;
        f9PRequest* request = f9PRequest::Make(client.connection, at[4], uint16_t(at[5] | at[6] << 8), at + 7, size - 7);
        if (!request || !m_server->Enqueue(f9PServer::kQueueRequest, request))
        {
            f9PRequest::Free(request);
            keep = false;
            break;
        }
        used += size;
        ++requests;
    }
    client.buffer.Erase(client.buffer.Data(), client.buffer.Data() + used);
    m_lock.Lock();
    if (ConnectionInfo* info = m_info.Find(client.id))
    {
        info->requests += requests;
        info->bytesReceived += uint64_t(got);
    }
    m_lock.Unlock();
    return keep;
}

void fNetStreamTransport::EndClient(Client& client)
{
    // The server shuts the socket when it has not yet, and closes it when it destroys the
    // connection; after this entry the connection is no longer this thread's.
    ::shutdown(client.socket, SHUT_RDWR);
    // Refused only when the server is going away, which destroys the connections it holds.
    m_server->Enqueue(f9PServer::kQueueClosed, client.connection);
    m_lock.Lock();
    if (ConnectionInfo* info = m_info.Find(client.id))
        info->open = false;
    m_lock.Unlock();
    PushEvent(fNetEvent::kClosedByPeer, client.id);
}

void fNetStreamTransport::PushEvent(int32_t kind, uint32_t connectionId)
{
    m_lock.Lock();
    m_events.PushBack(fNetEvent{kind, connectionId, nullptr});
    m_lock.Unlock();
}

bool fNetStreamTransport::PollEvent(fNetEvent* event)
{
    m_lock.Lock();
    const bool any = !m_events.IsEmpty();
    if (any)
    {
        *event = m_events[0];
        m_events.Erase(m_events.Data(), m_events.Data() + 1);
    }
    m_lock.Unlock();
    return any;
}

void fNetStreamTransport::ReleaseConnection(uint32_t connectionId)
{
    m_lock.Lock();
    m_info.Erase(connectionId);
    m_events.PushBack(fNetEvent{fNetEvent::kRemoved, connectionId, nullptr});
    m_lock.Unlock();
}

void fNetStreamTransport::WriteWake(const void*, uint32_t)
{
    // The frame's start means nothing to a transport that only answers.
}

bool fNetStreamTransport::FindConnection(uint32_t connectionId, ConnectionInfo* info)
{
    m_lock.Lock();
    const ConnectionInfo* found = m_info.Find(connectionId);
    if (found)
        *info = *found;
    m_lock.Unlock();
    return found != nullptr;
}

uint64_t fNetStreamTransport::ConnectionsAccepted()
{
    m_lock.Lock();
    const uint64_t accepted = m_accepted;
    m_lock.Unlock();
    return accepted;
}

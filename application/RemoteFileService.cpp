// The shell's remote files: the port setting, and the order of the stop (the receiving thread
// ends before the server that owns its connections goes).
#include "application/RemoteFileService.h"

#include "application/BaseGameLog.h"
#include "kestro/src/core/strings/fStringA.h"
#include "network/fNetRemoteFileServer.h"

#include <cinttypes>
#include <cstdlib>

// Ties a file server to a transport and a manager, and owns the server it is given. The transport
// uses that server, so the destructor stops the transport before deleting it. The port can come
// from an environment variable; Start listens on the one it is given.
RemoteFileService::RemoteFileService(fNetRemoteFileServer* server) : m_server(server), m_transport(server)
{
    m_server->SetTransport(&m_transport);
    m_manager.SetTransport(&m_transport);
    m_manager.SetFileServer(m_server);
}

RemoteFileService::~RemoteFileService()
{
    m_transport.Stop();
    delete m_server;
}

int32_t RemoteFileService::PortFromEnvironment()
{
    const char* value = std::getenv(kVariable);
    // Unset and empty both give -1, while a bad value gives -2, so a caller can tell them apart.
    if (!value || !*value)
        return -1;
    char* end = nullptr;
    const unsigned long port = std::strtoul(value, &end, 10);
    // strtoul skips leading spaces and accepts a sign, so the first character must be a digit:
    // "8080" passes, "-1" and "80x" do not. An overflowing number comes back as ULONG_MAX and
    // fails the range test.
    if (*end || port > 65535 || *value < '0' || *value > '9')
    {
        fLogBaseGameError("%s: \"%s\" is not a port from 0 to 65535; no remote files", kVariable, value);
        return -2;
    }
    return static_cast<int32_t>(port);
}

bool RemoteFileService::Start(uint16_t port)
{
    if (!m_transport.Start(port))
    {
        fLogBaseGameError("%s: cannot listen on 127.0.0.1:%u; no remote files", kVariable, unsigned(port));
        return false;
    }
    fLogBaseGameInfo("Remote files on 127.0.0.1:%u", unsigned(m_transport.Port()));
    return true;
}

void RemoteFileService::WriteParkLine(fStringA& line) const
{
    line = String::Format("network: connections %" PRIu64 " (open %" PRIu64 "), requests %" PRIu64
                          ", errors %" PRIu64 ", disconnects %" PRIu64,
                          m_server->ConnectionsSeen(), m_server->ConnectionsOpen(), m_server->RequestsHandled(),
                          m_server->ErrorsAnswered(), m_server->Disconnects());
}

// RemoteFileService: the network manager the shell makes when KESTRO_REMOTE_FILES names a port:
// a file server on 127.0.0.1 over the loopback stream transport. Owns all three; made and
// destroyed on the frame thread while the socket layer runs.
#pragma once

#include "network/fNetManager.h"
#include "network/fNetStreamTransport.h"

#include <cstdint>

class fNetRemoteFileServer;

class RemoteFileService
{
public:
    static constexpr const char* kVariable = "KESTRO_REMOTE_FILES";

    // Takes the server. Start listens and starts the receiving thread.
    explicit RemoteFileService(fNetRemoteFileServer* server);
    ~RemoteFileService();
    RemoteFileService(const RemoteFileService&) = delete;
    RemoteFileService& operator=(const RemoteFileService&) = delete;

    // The variable's port: -1 when unset or empty, -2 (logged) when it is not a port from 0 to
    // 65535. 0 takes a free port, which the start-up line names.
    static int32_t PortFromEnvironment();

    bool Start(uint16_t port);
    fNetManager* Manager() { return &m_manager; }
    fNetRemoteFileServer* Server() { return m_server; }
    fNetStreamTransport* Transport() { return &m_transport; }

    // "network: connections N (open M), requests R, errors E, disconnects D".
    void WriteParkLine(fStringA& line) const;

private:
    fNetRemoteFileServer* m_server;
    fNetStreamTransport m_transport;
    fNetManager m_manager;
};

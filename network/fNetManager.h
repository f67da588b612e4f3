// fNetManager: the optional per-frame driver of networking. Each update drives the rendezvous
// link, drains the transport's events (connection messages go to the object channel first) and
// pumps the file server's requests. Frame thread only; owns none of its parts.
#pragma once

#include "network/fNetManagerParts.h"

#include <cstdint>

class f9PServer;
class fNetRendezvousLink;
class fNetTransport;
struct fNetEvent;

class fNetManager
{
public:
    static constexpr uint8_t kFrameBegin = 31;
    static constexpr uint8_t kFrameEnd = 32;

    void SetTransport(fNetTransport* transport) { m_transport = transport; }
    void SetObjectChannel(fNetObjectChannel* channel) { m_channel = channel; }
    void SetFrameComponent(fNetFrameComponent* component) { m_component = component; }
    void SetRendezvousLink(fNetRendezvousLink* link) { m_link = link; }
    void SetMessageHandler(fNetMessageHandler* handler) { m_handler = handler; }
    void SetFrameMarkerListener(fNetFrameMarkerListener* listener) { m_markers = listener; }
    void SetFileServer(f9PServer* server) { m_fileServer = server; }

    fNetTransport* Transport() const { return m_transport; }
    f9PServer* FileServer() const { return m_fileServer; }

    void Update();
    void BroadcastFrameBegin();
    void BroadcastFrameEnd();
    // Writes the frame-begun byte to the transport's wake channel (the shell's pre-frame step).
    void WakeTransport();

    // Events drained and messages routed since the manager was made.
    uint64_t EventCount() const { return m_events; }
    uint64_t MessageCount() const { return m_messages; }

private:
    void Route(uint32_t connectionId, fNetMessage* message);
    void PostMarker(uint8_t type);

    fNetTransport* m_transport = nullptr;
    fNetObjectChannel* m_channel = nullptr;
    fNetFrameComponent* m_component = nullptr;
    fNetRendezvousLink* m_link = nullptr;
    fNetMessageHandler* m_handler = nullptr;
    fNetFrameMarkerListener* m_markers = nullptr;
    f9PServer* m_fileServer = nullptr;
    uint64_t m_events = 0;
    uint64_t m_messages = 0;
};

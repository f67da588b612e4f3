// The manager's frame update and message routing: object channel, then the extra handler, then
// frame markers; a message nobody takes is freed here.
#include "network/fNetManager.h"

#include "kestro/src/core/memory/fMemory.h"
#include "network/f9PServer.h"
#include "network/fNetEvent.h"
#include "network/fNetMessage.h"
#include "network/fNetObjectReceiver.h"
#include "network/fNetObjectSender.h"
#include "network/fNetRendezvousLink.h"
#include "network/fNetTransport.h"

void fNetManager::Update()
{
    if (m_link)
        m_link->Update();
    if (m_transport)
    {
        fNetEvent event;
        while (m_transport->PollEvent(&event))
        {
            ++m_events;
            if (m_fileServer && m_fileServer->Root())
                m_fileServer->OnTransportEvent(event);
            switch (event.kind)
            {
            case fNetEvent::kClosedByPeer:
            case fNetEvent::kClosedLocally:
            case fNetEvent::kClosedOnError:
                if (m_channel && m_channel->receiver)
                    m_channel->receiver->ConnectionClosed(event.connectionId);
                m_transport->ReleaseConnection(event.connectionId);
                break;
            case fNetEvent::kMessage:
                if (event.message)
                    Route(event.connectionId, event.message);
                break;
            default: break;
            }
            event = fNetEvent();
        }
    }
    if (m_fileServer)
        m_fileServer->Pump();
    if (m_component)
        m_component->Update();
}

void fNetManager::Route(uint32_t connectionId, fNetMessage* message)
{
    ++m_messages;
    if (m_channel && m_channel->receiver)
    {
        if (m_channel->receiver->Dispatch(connectionId, message))
            return;
    }
    else if (m_channel && message->type >= 10 && message->type <= 16)
    {
        // No receiver: a keyed block is answered with a reset so the peer stops sending.
        if (message->type == 10 && m_channel->sender)
            m_channel->sender->Send(connectionId, 1, 12, nullptr, 0);
        fNetMessage::Free(message);
        return;
    }
    if (m_handler && m_handler->Handle(connectionId, message))
        return;
    if (message->type == kFrameBegin || message->type == kFrameEnd)
    {
        uint16_t index = 0;
        if (m_channel && m_channel->receiver && m_channel->receiver->Lookup(&index, connectionId, 0xFFFF) &&
            m_markers)
        {
            if (message->type == kFrameBegin)
                m_markers->FrameBegun(index);
            else
                m_markers->FrameEnded(index);
        }
    }
    fNetMessage::Free(message);
}

void fNetManager::PostMarker(uint8_t type)
{
    if (!m_channel || !m_channel->receiver)
        return;
    fNetMessage* marker = fNetMessage::Allocate(type, 0);
    if (!marker)
        return;
    fNetPostOptions options{{0, 0, 0}, nullptr};
    m_channel->receiver->Post(marker, options);
    if (options.owned)
        MemFree(options.owned);
}

void fNetManager::BroadcastFrameBegin()
{
    PostMarker(kFrameBegin);
    WakeTransport();
}

void fNetManager::BroadcastFrameEnd()
{
    PostMarker(kFrameEnd);
}

void fNetManager::WakeTransport()
{
    if (m_transport)
    {
        const uint8_t frameBegun = 2;
        m_transport->WriteWake(&frameBegun, 1);
    }
}

// The network manager's frame update with a scripted transport: where each event and message
// goes (object channel, the reset answer without a receiver, the extra handler, frame markers),
// closed connections released, and the frame markers it posts around a frame.
#include "network/fNetEvent.h"
#include "network/fNetManager.h"
#include "network/fNetMessage.h"
#include "network/fNetObjectReceiver.h"
#include "network/fNetObjectSender.h"
#include "network/fNetTransport.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace
{
// Plays back a queue of events to the manager and records what comes back. The log doubles as the
// common log of the receiver, sender and handler fakes, so a single vector shows the order of
// calls across all of them.
class ScriptedTransport : public fNetTransport
{
public:
    bool PollEvent(fNetEvent* event) override
    {
        // Returning false tells the manager that the queue is drained, which ends its polling for
        // this frame.
        if (events.empty())
            return false;
        *event = events.front();
        events.pop_front();
        return true;
    }
    void ReleaseConnection(uint32_t id) override { log.push_back("release " + std::to_string(id)); }
    void WriteWake(const void* bytes, uint32_t length) override
    {
        // A one-byte write is logged as its value and a write of another length as -1, so "wake 2"
        // also proves the length.
        log.push_back("wake " + std::to_string(length == 1 ? *static_cast<const uint8_t*>(bytes) : -1));
    }
    void Message(uint32_t connection, uint8_t type)
    {
        // The message has no payload. Its pointer travels in the event, and the deque does not
        // free it, so whoever takes the event from PollEvent must see that the message is freed.
        events.push_back(fNetEvent{fNetEvent::kMessage, connection, fNetMessage::Allocate(type, 0)});
    }
    std::deque<fNetEvent> events;
    std::vector<std::string> log;
};

class ManagerReceiver : public fNetObjectReceiver
{
public:
    // Maps a connection to ten times its id, so 3 gives 30 and 4 gives 40, and the index in a log
    // line can't be mistaken for the connection id. Connection 0 stands for one without an index.
    bool Lookup(uint16_t* index, uint32_t connection, uint16_t) override
    {
        *index = static_cast<uint16_t>(connection * 10);
        return connection != 0;
    }
    void Post(fNetMessage* message, const fNetPostOptions& options) override
    {
        // The suffix appears when the first option word or the owned field is set, so the plain
        // "post 31 0" also checks that the manager left both at zero.
        log->push_back("post " + std::to_string(message->type) + " " + std::to_string(message->payloadLength) +
                       (options.words[0] || options.owned ? " options" : ""));
        // Post takes over the message, so it is freed here, after its fields have been logged.
        fNetMessage::Free(message);
    }
    void ConnectionClosed(uint32_t id) override { log->push_back("closed " + std::to_string(id)); }
    void ReceiveKeyedBlock(uint32_t, const fNetObjectKey&, const fNetByteBlock&) override {}
    void ReceiveIndexedBlock(uint32_t, uint16_t, const fNetByteBlock&, uint16_t) override {}
    void ReceiveReset(uint32_t id) override { log->push_back("reset " + std::to_string(id)); }
    void ReceiveBlock(uint32_t, uint16_t, const fNetByteBlock&) override {}
    void ReceiveIndexedByte(uint32_t, uint16_t, uint8_t) override {}
    void ReceiveIndex(uint32_t, uint16_t) override {}
    std::vector<std::string>* log = nullptr;
};

class ManagerSender : public fNetObjectSender
{
public:
    void Send(uint32_t id, uint8_t flags, uint8_t type, const void*, uint32_t length) override
    {
        log->push_back("send " + std::to_string(id) + " " + std::to_string(flags) + " " + std::to_string(type) + " " +
                       std::to_string(length));
    }
    std::vector<std::string>* log = nullptr;
};

class ManagerHandler : public fNetMessageHandler, public fNetFrameMarkerListener, public fNetFrameComponent
{
public:
    // The return value carries ownership: true means the message was consumed and freed here,
    // while false leaves it whole for the caller's next route.
    bool Handle(uint32_t id, fNetMessage* message) override
    {
        if (message->type != 50)
            return false;
        log->push_back("handled " + std::to_string(id));
        fNetMessage::Free(message);
        return true;
    }
    void FrameBegun(uint16_t index) override { log->push_back("begun " + std::to_string(index)); }
    void FrameEnded(uint16_t index) override { log->push_back("ended " + std::to_string(index)); }
    void Update() override { log->push_back("component"); }
    std::vector<std::string>* log = nullptr;
};

// Wires one manager to the fakes. The channel gets its sender but no receiver, so each test
// chooses whether object messages have a destination.
struct NetManagerFrame : ::testing::Test
{
    void SetUp() override
    {
        // Sharing the transport's vector is what makes the order between different fakes testable.
        receiver.log = sender.log = handler.log = &transport.log;
        manager.SetTransport(&transport);
        manager.SetObjectChannel(&channel);
        manager.SetMessageHandler(&handler);
        manager.SetFrameMarkerListener(&handler);
        manager.SetFrameComponent(&handler);
        channel.sender = &sender;
    }
    ScriptedTransport transport;
    ManagerReceiver receiver;
    ManagerSender sender;
    ManagerHandler handler;
    fNetObjectChannel channel;
    // Declared last and so destroyed first, while the transport, handler and channel it points to
    // still exist.
    fNetManager manager;
};
} // namespace

TEST_F(NetManagerFrame, MessagesGoToTheChannelThenTheHandlerThenTheMarkers)
{
    channel.receiver = &receiver;
    // An accepted connection leaves no line in the log but counts as an event.
    transport.events.push_back(fNetEvent{fNetEvent::kAccepted, 3, nullptr});
    transport.Message(3, 12);
    transport.Message(3, 50);
    transport.Message(3, 31);
    transport.Message(0, 32);  // a connection the receiver has no index for
    // Connection 4 has index 40, hence "ended 40". The same type from connection 0 leaves no line
    // because its lookup fails.
    transport.Message(4, 32);
    // No route takes type 99: the channel and the handler decline it and it is not a marker. It
    // still counts as a message.
    transport.Message(3, 99);
    // Three closing events give two "closed"/"release" pairs, so one of the kinds is counted
    // without a call to the receiver or the transport. In each pair the receiver hears of the
    // closing before the connection is released.
    for (int32_t kind : {fNetEvent::kClosedByPeer, fNetEvent::kClosedOnError, fNetEvent::kRemoved})
        transport.events.push_back(fNetEvent{kind, 3, nullptr});
    manager.Update();
    EXPECT_EQ(transport.log, (std::vector<std::string>{"reset 3", "handled 3", "begun 30", "ended 40", "closed 3",
                                                        "release 3", "closed 3", "release 3", "component"}));
    // One accepted event, six messages and three closing events make ten.
    EXPECT_EQ(manager.EventCount(), 10u);
    EXPECT_EQ(manager.MessageCount(), 6u);
}

TEST_F(NetManagerFrame, WithoutAReceiverAKeyedBlockIsAnsweredWithAReset)
{
    // Type 10 is the one message here that draws an answer: a send to connection 5 with flags 1,
    // type 12 and no bytes. Types 11 and 16 end silently, and marker 31 is dropped for want of an
    // index.
    transport.Message(5, 10);
    transport.Message(5, 11);
    transport.Message(5, 16);
    transport.Message(5, 50);
    transport.Message(5, 31);
    manager.Update();
    // Object messages end at the channel; the rest go on, and markers need a receiver's index.
    EXPECT_EQ(transport.log, (std::vector<std::string>{"send 5 1 12 0", "handled 5", "component"}));
}

TEST_F(NetManagerFrame, FrameMarkersArePostedAroundTheFrameAndTheBeginWakesTheTransport)
{
    manager.BroadcastFrameBegin();
    manager.BroadcastFrameEnd();
    // The wake does not depend on a receiver, so it is the one line that remains when there is
    // nobody to post to.
    EXPECT_EQ(transport.log, (std::vector<std::string>{"wake 2"})) << "no receiver: nothing posted";
    transport.log.clear();
    channel.receiver = &receiver;
    manager.BroadcastFrameBegin();
    manager.BroadcastFrameEnd();
    // The begin marker is posted before the wake, so it is already queued when the transport is
    // woken. The end marker has no wake of its own.
    EXPECT_EQ(transport.log, (std::vector<std::string>{"post 31 0", "wake 2", "post 32 0"}));
}

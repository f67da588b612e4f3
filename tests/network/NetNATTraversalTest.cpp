// NAT traversal sessions: the next state for each option set, the pair orders for remote and
// relay candidates, which relay channels an outcome releases, and that the finished state is final.
#include "network/fNetNATTraversal.h"
#include "network/fNetNATTraversalFactory.h"
#include "network/fNetRelayChannels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Builds a candidate from address text. A text that does not parse fails the test with that text
// in the message but still returns the candidate, so the test runs on.
fNetCandidate NatCandidate(uint32_t type, const char* text)
{
    bool ok = false;
    fNetCandidate candidate;
    candidate.type = type;
    candidate.address = fNetAddress::Parse(text, &ok);
    EXPECT_TRUE(ok) << text;
    return candidate;
}

// Keeps the released peers in call order. The tests compare the whole vector, so a changed order
// or a second release of the same peer fails them too.
class RecordingRelay : public fNetRelayChannels
{
public:
    void UnbindChannel(const fNetAddress& peer) override { released.push_back(fNetAddress::ToString(peer).CStr()); }
    std::vector<std::string> released;
};

class RecordingCallbacks : public fNetNATTraversalCallbacks
{
public:
    void NeedTurnCredentials(fNetNATTraversal& session) override
    {
        // Reads the state during the callback, so the line shows what the session reports at that
        // moment rather than after the transition.
        calls.push_back("credentials " + std::to_string(session.GetState()));
    }
    void Finished(fNetNATTraversal&, uint32_t result, const fNetCandidatePair& pair) override
    {
        // Only the remote half of the pair is written. A failed session has no chosen address, so
        // its line ends after the space, as in "finished 3 ".
        calls.push_back("finished " + std::to_string(result) + " " +
                        fNetAddress::ToString(pair.remote.address).CStr());
    }
    std::vector<std::string> calls;
};

// Writes each check as address/mark followed by a space, so one comparison covers order, marks and
// count. The expected strings therefore end in a space.
std::string NatChecks(fNetNATTraversal& session)
{
    std::string text;
    for (const fNetCandidateCheck& check : session.Checks())
        text += std::string(fNetAddress::ToString(check.remote.address).CStr()) + "/" + std::to_string(check.mark) + " ";
    return text;
}
} // namespace

TEST(NetNATTraversalStates, NextStateSkipsWhatTheOptionsSay)
{
    struct Case
    {
        // Read as bits, the rows show 0x01 skipping the host gathering, 0x04 the server-reflexive
        // gathering, 0x20 the wait for remote candidates and 0x10 the wait for credentials. With
        // 0x15 and no local candidate nothing is left to do, and the next state is the finish.
        uint8_t options;
        // Having a local candidate matters for the wait for remote candidates: 0x05 waits for them
        // with one and goes on to the credentials without one.
        bool localCandidates;
        uint32_t next;
    } cases[] = {
        {0x00, false, fNetNATTraversal::State_GatheringHostCandidates},
        {0x01, false, fNetNATTraversal::State_GatheringServerReflexiveCandidates},
        {0x05, true, fNetNATTraversal::State_WaitingForRemoteCandidates},
        {0x05, false, fNetNATTraversal::State_WaitingForTurnCredentials},
        {0x25, true, fNetNATTraversal::State_WaitingForTurnCredentials},
        {0x15, false, fNetNATTraversal::State_Finished},
    };
    for (const Case& c : cases)
    {
        // A new session is inactive, so each row asks for the first step from the start. The null
        // relay and callbacks suffice because no row enters a state.
        fNetNATTraversal session(7, c.options, nullptr, nullptr);
        if (c.localCandidates)
            session.AddLocalCandidate(NatCandidate(fNetCandidate::kHost, "10.0.0.2:5000"));
        EXPECT_EQ(session.NextState(), c.next) << int(c.options) << " " << c.localCandidates;
    }
    // From the connection attempt on, states follow one by one up to the finish.
    fNetNATTraversal session(7, 0, nullptr, nullptr);
    // Relies on the state constants being consecutive from the attempt to the finish. The loop
    // stops short of the finished state, which has no successor to check.
    for (uint32_t s = fNetNATTraversal::State_EstablishingConnection; s < fNetNATTraversal::State_Finished; ++s)
    {
        session.SetState(s);
        EXPECT_EQ(session.NextState(), s + 1);
    }
}

TEST(NetNATTraversalStates, TheFinishedStateIsFinalAndCallbacksRunOnEntry)
{
    RecordingRelay relay;
    RecordingCallbacks callbacks;
    fNetNATTraversalFactory factory(&relay, &callbacks);
    fNetNATTraversalHandle session = factory.Create(9, 0x05);
    ASSERT_TRUE(session);
    EXPECT_EQ(factory.SessionCount(), 1u);
    EXPECT_EQ(session->GetState(), fNetNATTraversal::State_Inactive);
    // NextState picks the step and SetState takes it. Options 0x05 without local candidates lead
    // straight to the credentials wait, and entering that runs the callback.
    session->SetState(session->NextState());
    EXPECT_EQ(session->GetState(), fNetNATTraversal::State_WaitingForTurnCredentials);
    session->Fail();
    EXPECT_EQ(session->Result(), fNetNATTraversal::kResultFailure);
    // Neither leaving the finished state nor reporting success may have an effect now: the state
    // and the failure result stay, and the callback list gains no third line.
    session->SetState(fNetNATTraversal::State_Inactive);
    session->Succeed(fNetCandidatePair{});
    EXPECT_EQ(session->GetState(), fNetNATTraversal::State_Finished);
    EXPECT_EQ(session->Result(), fNetNATTraversal::kResultFailure);
    EXPECT_EQ(callbacks.calls, (std::vector<std::string>{"credentials 5", "finished 3 "}));
    // The factory drops its finished session, while the handle in this test is a separate
    // reference.
    factory.RemoveFinished();
    EXPECT_EQ(factory.SessionCount(), 0u);
}

TEST(NetNATTraversalPairs, RemoteAndRelayCandidatesAreOrderedForChecking)
{
    fNetNATTraversal session(3, 0x05, nullptr, nullptr);
    fArray<fNetCandidate> remote;
    remote.PushBack(NatCandidate(fNetCandidate::kHost, "10.0.0.1:1"));
    remote.PushBack(NatCandidate(fNetCandidate::kServerReflexive, "10.0.0.2:2"));
    session.OnRemoteCandidates(remote);
    // Two candidates give four checks: the list in its given order, twice, all marked 1.
    EXPECT_EQ(NatChecks(session), "10.0.0.1:1/1 10.0.0.2:2/1 10.0.0.1:1/1 10.0.0.2:2/1 ");
    EXPECT_EQ(session.NextCheckIndex(), 0u);

    fArray<fNetCandidate> hostAndRelay;
    hostAndRelay.PushBack(NatCandidate(fNetCandidate::kHost, "10.0.0.3:3"));
    hostAndRelay.PushBack(NatCandidate(fNetCandidate::kRelay, "10.0.0.4:4"));
    // This list takes the place of the first one; none of the earlier addresses appear in the
    // checks below.
    session.OnRemoteCandidates(hostAndRelay);
    session.OnRelayCandidatesReady();
    // Each of the two passes starts with the relay candidate marked 1 and then lists all
    // candidates unmarked. With one relay among two candidates that is 1 + 2 = 3 checks a pass,
    // six in all.
    EXPECT_EQ(NatChecks(session),
              "10.0.0.4:4/1 10.0.0.3:3/0 10.0.0.4:4/0 10.0.0.4:4/1 10.0.0.3:3/0 10.0.0.4:4/0 ");

    // The relay list is stored once.
    EXPECT_TRUE(session.SetRelayList(remote));
    // Both lists hold two entries, so the count alone can't tell which one was kept. The address
    // of the first entry can.
    EXPECT_FALSE(session.SetRelayList(hostAndRelay));
    EXPECT_EQ(session.RelayList().Count(), 2u);
    EXPECT_EQ(fNetAddress::ToString(session.RelayList()[0].address), fStringA("10.0.0.1:1"));
}

TEST(NetNATTraversalPairs, AnOutcomeReleasesTheRelayChannelsItDoesNotUse)
{
    struct Case
    {
        // The type of the local half decides whether the outcome runs over a relay. The remote
        // half is the same relay candidate in every row.
        uint32_t localType;
        bool succeed;
        std::vector<std::string> released;
    } cases[] = {
        // Over a relay only the chosen peer's channel stays.
        {fNetCandidate::kRelay, true, {"10.0.0.1:1", "10.0.0.3:3"}},
        {fNetCandidate::kHost, true, {"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:3"}},
        {fNetCandidate::kHost, false, {"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:3"}},
    };
    for (const Case& c : cases)
    {
        RecordingRelay relay;
        RecordingCallbacks callbacks;
        fNetNATTraversal session(3, 0x05, &relay, &callbacks);
        fArray<fNetCandidate> remote;
        remote.PushBack(NatCandidate(fNetCandidate::kHost, "10.0.0.1:1"));
        remote.PushBack(NatCandidate(fNetCandidate::kRelay, "10.0.0.2:2"));
        remote.PushBack(NatCandidate(fNetCandidate::kRelay, "10.0.0.3:3"));
        session.OnRemoteCandidates(remote);
        const fNetCandidatePair pair{NatCandidate(c.localType, "192.168.1.1:9"),
                                     NatCandidate(fNetCandidate::kRelay, "10.0.0.2:2")};
        if (c.succeed)
            session.Succeed(pair);
        else
            session.Fail();
        EXPECT_EQ(relay.released, c.released) << c.localType << c.succeed;
        EXPECT_EQ(session.Result(), c.succeed ? fNetNATTraversal::kResultSuccess : fNetNATTraversal::kResultFailure);
        // An assert, because back() on an empty vector is undefined.
        ASSERT_FALSE(callbacks.calls.empty());
        EXPECT_EQ(callbacks.calls.back(), c.succeed ? "finished 1 10.0.0.2:2" : "finished 3 ");
        // A second outcome changes nothing.
        session.Fail();
        // Had the second Fail run the release again, the vector would have grown beyond the
        // expected list.
        EXPECT_EQ(relay.released, c.released);
        EXPECT_EQ(session.Result(), c.succeed ? fNetNATTraversal::kResultSuccess : fNetNATTraversal::kResultFailure);
    }
}

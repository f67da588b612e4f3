// STUN and TURN: request bytes (Binding, ChannelBind's channel and masked peer, a Refresh with
// long-term credentials checked against an independent HMAC), the key's password preparation,
// transactions that time out or are answered, and the allocation's Refresh, Binding and channel
// upkeep against a fake TURN server in the process with a driven clock.
#include "network/fNetStunClient.h"
#include "network/fNetStunMessage.h"
#include "network/fNetTurnAllocation.h"
#include "network/fNetTurnCredentials.h"
#include "kestro/src/core/crypto/fSha1.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Checks the STUN client and the TURN allocation without a network or real waiting. The request
// tests call fNetStunMessage directly and compare bytes as hex. The upkeep tests run a loop
// through the TurnUpkeep fixture: the allocation asks the client to send, the client hands its
// bytes to FakeTurnServer, and the test builds an answer from a recorded request and returns it
// through HandleAnswer. Upkeep is then run once more so that the allocation takes the answer in.
// Time stands still in g_stunNow until a test moves it, which lets deadlines be checked to the
// nanosecond.
int64_t g_stunNow = 0;
// A plain function without parameters, because SetClock is given its address; that is why the time
// it returns is a global.
int64_t StunClock()
{
    return g_stunNow;
}
constexpr int64_t kStunSecond = 1'000'000'000;

std::string StunHex(const uint8_t* bytes, uint32_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint32_t i = 0; i < n; ++i)
        text += {digits[bytes[i] >> 4], digits[bytes[i] & 15]};
    return text;
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and so don't
// compile in a function that returns one.
fNetAddress StunAddress(const char* text)
{
    bool ok = false;
    const fNetAddress address = fNetAddress::Parse(text, &ok);
    EXPECT_TRUE(ok) << text;
    return address;
}

fNetTurnCredentials StunCredentials(const char* password)
{
    fNetTurnCredentials c;
    c.realm = "example.org";
    c.nonce = "f//499k954d6OL34oL9FSTvy64sA";
    c.username = "alice";
    c.password = password;
    return c;
}

// Records what the client sends; answers are made by the test from the transaction ids.
class FakeTurnServer : public fNetStunSender
{
public:
    void Send(const fNetAddress&, const uint8_t* bytes, uint32_t length) override
    {
        // The bytes are copied because the pointer belongs to the caller; tests read them long
        // after Send has returned.
        sent.emplace_back(bytes, bytes + length);
    }
    static uint16_t Type(const std::vector<uint8_t>& m) { return uint16_t(m[0] << 8 | m[1]); }
    // A success (or error) answer to a sent request, with optional LIFETIME and NONCE.
    static std::vector<uint8_t> Answer(const std::vector<uint8_t>& request, uint32_t error, uint32_t lifetime,
                                       const std::string& nonce)
    {
        // The first 20 bytes are the STUN header. Copying them keeps the cookie and the
        // transaction id, by which the client matches an answer to its request; type and length
        // are overwritten below.
        std::vector<uint8_t> m(request.begin(), request.begin() + 20);
        // The class bits are added to the request's method: a Refresh 0x0004 becomes 0x0104 for
        // success and 0x0114 for an error.
        const uint16_t type = uint16_t(Type(request) | (error ? 0x0110 : 0x0100));
        m[0] = uint8_t(type >> 8);
        m[1] = uint8_t(type);
        auto attribute = [&](uint16_t t, const std::vector<uint8_t>& v) {
            m.insert(m.end(), {uint8_t(t >> 8), uint8_t(t), uint8_t(v.size() >> 8), uint8_t(v.size())});
            m.insert(m.end(), v.begin(), v.end());
            // Values are padded to four bytes, but the attribute's own length leaves the padding
            // out: "fresh-nonce" is written with length 11 and followed by one zero byte.
            while (m.size() % 4)
                m.push_back(0);
        };
        // The code is split into hundreds and rest, so 438 is sent as 4 and 38.
        if (error)
            attribute(0x0009, {0, 0, uint8_t(error / 100), uint8_t(error % 100)});
        // Zero means no LIFETIME attribute at all, so this helper can't answer with a lifetime of
        // zero.
        if (lifetime)
            attribute(0x000D, {uint8_t(lifetime >> 24), uint8_t(lifetime >> 16), uint8_t(lifetime >> 8), uint8_t(lifetime)});
        if (!nonce.empty())
            attribute(0x0015, std::vector<uint8_t>(nonce.begin(), nonce.end()));
        // Written last, once the attributes are in place. The length leaves out the 20 header
        // bytes: an error and an 8-byte nonce give 8 + 12 = 20.
        m[2] = uint8_t((m.size() - 20) >> 8);
        m[3] = uint8_t(m.size() - 20);
        return m;
    }
    std::vector<std::vector<uint8_t>> sent;
};

struct TurnUpkeep : ::testing::Test
{
    void SetUp() override
    {
        // gtest builds a new fixture object for each test, but the clock is a global and would
        // keep the time the previous test left.
        g_stunNow = 1000 * kStunSecond;
        client.SetClock(&StunClock);
        // Skips the Allocate exchange, so the first upkeep goes straight to Binding and Refresh.
        allocation.SetState(fNetTurnAllocation::kAllocated);
    }
    // Answers the last request sent, through the receiving side.
    void AnswerLast(uint32_t error, uint32_t lifetime = 0, const std::string& nonce = "")
    {
        // Calling back() on an empty list is undefined. A failed ASSERT here leaves this helper
        // but not the test that called it.
        ASSERT_FALSE(server.sent.empty());
        const std::vector<uint8_t> answer = FakeTurnServer::Answer(server.sent.back(), error, lifetime, nonce);
        ASSERT_TRUE(client.HandleAnswer(answer.data(), uint32_t(answer.size())));
    }
    std::vector<uint16_t> SentTypes()
    {
        std::vector<uint16_t> types;
        for (const std::vector<uint8_t>& m : server.sent)
            types.push_back(FakeTurnServer::Type(m));
        return types;
    }

    // The order of these three matters: the client is given a pointer to the server and the
    // allocation one to the client. Members are built in the order declared and destroyed in
    // reverse, so neither pointer outlives its object.
    FakeTurnServer server;
    fNetStunClient client{&server};
    fNetTurnAllocation allocation{&client, StunAddress("127.0.0.1:3478"), StunCredentials("secret")};
};
} // namespace

TEST(StunRequests, BindingAndChannelBindCarryTheirFields)
{
    fNetStunTransactionId id;
    for (uint8_t i = 0; i < 12; ++i)
        id.bytes[i] = uint8_t(i + 1);
    uint8_t m[fNetStunMessage::kMaxRequest];
    // A Binding has no attributes, so it is just the header with a length of zero.
    ASSERT_EQ(fNetStunMessage::WriteBinding(m, id), 20u);
    EXPECT_EQ(StunHex(m, 20), "000100002112a442" + StunHex(id.bytes, 12));

    // Null credentials leave the request unsigned: 20 bytes of header, 8 for the channel number
    // and 12 for an IPv4 peer. The header's length is therefore 0x14, or 20.
    const uint32_t n = fNetStunMessage::WriteChannelBind(m, id, 0x4001, StunAddress("192.0.2.1:32853"), nullptr);
    ASSERT_EQ(n, 20u + 8 + 12);
    EXPECT_EQ(StunHex(m, 4), "00090014");
    EXPECT_EQ(StunHex(m + 20, 8), "000c000440010000");
    // RFC 5389's masking: port ^ 0x2112, address ^ the cookie.
    EXPECT_EQ(StunHex(m + 28, 12), "001200080001a147e112a643");

    const uint32_t v6 = fNetStunMessage::WriteChannelBind(m, id, 0x4001, StunAddress("[2001:db8::1]:80"), nullptr);
    ASSERT_EQ(v6, 20u + 8 + 24);
    EXPECT_EQ(StunHex(m + 28, 8), "0012001400022142") << "family 2, port 80 masked";
    // The first four address bytes are masked with the cookie, the other twelve with the id.
    // Eleven of those twelve are zero and show the id itself; the last is 0x01 ^ 0x0c = 0x0d.
    EXPECT_EQ(StunHex(m + 36, 16), "0113a9fa" + StunHex(id.bytes, 11) + "0d") << "address ^ cookie and id";
}

TEST(StunRequests, ARefreshWithCredentialsEndsInTheIntegrityOfEverythingBeforeIt)
{
    fNetStunTransactionId id;
    for (uint8_t i = 0; i < 12; ++i)
        id.bytes[i] = uint8_t(i + 1);
    const fNetTurnCredentials credentials = StunCredentials("secret");
    uint8_t key[16];
    ASSERT_TRUE(fNetStunMessage::LongTermKey(credentials, key));
    EXPECT_EQ(StunHex(key, 16), "543e1aec5d3614f03141652d6ada51b2");
    uint8_t m[fNetStunMessage::kMaxRequest];
    // The header's length 0x54 is 84: realm 16, nonce 32, username 12 and integrity 24, each with
    // its attribute header and padding.
    const uint32_t n = fNetStunMessage::WriteRefresh(m, id, &credentials);
    // Computed apart from this code (MD5 and HMAC-SHA1 of the same fields).
    EXPECT_EQ(StunHex(m, n),
              "000400542112a4420102030405060708090a0b0c0014000b6578616d706c652e6f7267000015001c662f2f3439396b3935"
              "3464364f4c33346f4c3946535476793634734100060005616c6963650000000008001463021b9b4d34709b564ef48568c8"
              "095fba80ca11");

    // Credentials beyond RFC 5389's lengths send nothing.
    fNetTurnCredentials longRealm = credentials;
    // 764 bytes of realm and, below, 513 of username are each one more than the RFC allows. A
    // return of 0 tells the caller that there is nothing to send.
    longRealm.realm = fStringA(std::string(764, 'r').c_str());
    EXPECT_EQ(fNetStunMessage::WriteRefresh(m, id, &longRealm), 0u);
    fNetTurnCredentials longName = credentials;
    longName.username = fStringA(std::string(513, 'u').c_str());
    EXPECT_EQ(fNetStunMessage::WriteRefresh(m, id, &longName), 0u);
}

TEST(StunRequests, TheLongTermKeyPreparesThePasswordByteByByte)
{
    struct Case
    {
        // The bytes are Latin-1, not UTF-8. A \x escape takes in every hex digit that follows it,
        // so the letter after one must not be 0-9 or A-F; Q ends it.
        const char* password;
        const char* key;  // MD5 of "U:R:" and the prepared password, or null: refused
    } cases[] = {
        {"P", "852dc610833aac978ded418b6a52542b"},
        {"P\xADQ", "11eee747bff0df9fc3eea239b335bc10"},  // a soft hyphen is left out
        {"P\xA0Q", "6d7f4ac06db12261900ad4d974edabbd"},  // a no-break space is a space
        {"P Q", "6d7f4ac06db12261900ad4d974edabbd"},
        {"P\x01Q", nullptr},
        {"P\x1FQ", nullptr},  // the last of the C0 controls
        {"P\x7FQ", nullptr},
        {"P\x85Q", nullptr},
    };
    for (const Case& c : cases)
    {
        fNetTurnCredentials credentials;
        credentials.username = "U";
        credentials.realm = "R";
        credentials.password = c.password;
        uint8_t key[16];
        const bool made = fNetStunMessage::LongTermKey(credentials, key);
        // Stops the test on a mismatch, because the key is compared only where one was expected
        // and made.
        ASSERT_EQ(made, c.key != nullptr) << c.password;
        if (made)
        {
            EXPECT_EQ(StunHex(key, 16), c.key);
        }
    }
    // The refusal carries through to the writer: without a key for the signature, WriteRefresh
    // returns 0.
    fNetTurnCredentials control = StunCredentials("a\x02");
    uint8_t m[fNetStunMessage::kMaxRequest];
    EXPECT_EQ(fNetStunMessage::WriteRefresh(m, fNetStunTransactionId{}, &control), 0u) << "nothing is sent";
}

TEST_F(TurnUpkeep, TransactionsEndWhenAnsweredOrOneSecondLater)
{
    // Both start at the same instant and so share a deadline; answering one and leaving the other
    // shows the two ways a transaction ends.
    fNetStunRequestHandle answered = client.SendBinding(StunAddress("127.0.0.1:3478"));
    fNetStunRequestHandle silent = client.SendBinding(StunAddress("127.0.0.1:3478"));
    ASSERT_TRUE(answered && silent);
    EXPECT_NE(server.sent[0], server.sent[1]) << "each has its own transaction id";
    const std::vector<uint8_t> answer = FakeTurnServer::Answer(server.sent[0], 0, 0, "");
    EXPECT_TRUE(client.HandleAnswer(answer.data(), uint32_t(answer.size())));
    // The first answer ended the transaction, so its id no longer matches anything pending.
    EXPECT_FALSE(client.HandleAnswer(answer.data(), uint32_t(answer.size()))) << "answered once";
    EXPECT_EQ(answered->Status(), fNetStunRequest::kSuccess);
    EXPECT_TRUE(answered->Event().IsSet());
    g_stunNow += kStunSecond;
    client.TimeOutTransactions();
    EXPECT_EQ(silent->Status(), fNetStunRequest::kPending) << "the deadline itself is not past";
    // One nanosecond past the deadline is enough: the time-out needs more than a second, not just
    // a full one.
    g_stunNow += 1;
    client.TimeOutTransactions();
    EXPECT_EQ(silent->Status(), fNetStunRequest::kTimedOut);
    EXPECT_TRUE(silent->Event().IsSet());
    EXPECT_EQ(client.PendingCount(), 0u);
    // Cut or foreign bytes are no answer.
    std::vector<uint8_t> cut = FakeTurnServer::Answer(server.sent[1], 438, 0, "abcdefgh");
    // The attributes take 8 + 12 = 20 bytes; the header now claims 24, more than the datagram
    // holds.
    cut[3] += 4;
    EXPECT_FALSE(client.HandleAnswer(cut.data(), uint32_t(cut.size())));
    EXPECT_FALSE(client.HandleAnswer(server.sent[1].data(), uint32_t(server.sent[1].size()))) << "a request";
}

TEST_F(TurnUpkeep, RefreshFollowsTheLifetimeAndTakesAStaleNoncesNewOne)
{
    allocation.RunUpkeep();
    ASSERT_EQ(SentTypes(), (std::vector<uint16_t>{0x0001, 0x0004})) << "a Binding and a Refresh at once";
    // The Refresh went out after the Binding, so it is the last request and the one refused here.
    AnswerLast(438, 0, "fresh-nonce");
    allocation.RunUpkeep();
    EXPECT_EQ(allocation.Credentials().nonce, fStringA("fresh-nonce"));
    allocation.RunUpkeep();
    ASSERT_EQ(FakeTurnServer::Type(server.sent.back()), 0x0004) << "sent again at the next upkeep";
    // The type alone can't tell a second Refresh from the first, which was also 0x0004. The new
    // nonce among its bytes can.
    const std::string last(server.sent.back().begin(), server.sent.back().end());
    EXPECT_NE(last.find("fresh-nonce"), std::string::npos);
    AnswerLast(0, 600);
    allocation.RunUpkeep();
    // The next Refresh is set 60 s before the 600 s lifetime ends, leaving time to repeat one that
    // is lost.
    EXPECT_EQ(allocation.NextRefreshNs(), g_stunNow + 540 * kStunSecond);
    const size_t before = server.sent.size();
    g_stunNow += 539 * kStunSecond;
    client.TimeOutTransactions();
    allocation.UpkeepRequests();
    // Bindings may go out during these 539 s, so the types are checked rather than the number of
    // requests.
    for (size_t i = before; i < server.sent.size(); ++i)
        EXPECT_NE(FakeTurnServer::Type(server.sent[i]), 0x0004) << "no Refresh before its time";
}

TEST_F(TurnUpkeep, BindingsGoEveryFifteenSecondsAndAtOnceAfterATimeOut)
{
    allocation.RunUpkeep();
    const std::vector<uint8_t> binding = server.sent[0];
    // Answered by hand, because AnswerLast would take the Refresh that was sent after this
    // Binding.
    const std::vector<uint8_t> answer = FakeTurnServer::Answer(binding, 0, 0, "");
    client.HandleAnswer(answer.data(), uint32_t(answer.size()));
    allocation.RunUpkeep();
    EXPECT_EQ(allocation.NextBindingNs(), g_stunNow + 15 * kStunSecond);
    const size_t sent = server.sent.size();
    // Upkeep runs at exactly 15 s and again 1 ns later; the two together must send one Binding.
    // Counting by type leaves out a Refresh that may be repeated meanwhile.
    g_stunNow += 15 * kStunSecond;
    allocation.RunUpkeep();
    g_stunNow += 1;
    allocation.RunUpkeep();
    size_t bindings = 0;
    for (size_t i = sent; i < server.sent.size(); ++i)
        bindings += FakeTurnServer::Type(server.sent[i]) == 0x0001;
    EXPECT_EQ(bindings, 1u) << "one, once the 15 s have passed";
    // Unanswered: it times out and the next goes at the following upkeeps.
    g_stunNow += 2 * kStunSecond;
    const size_t beforeTimeOut = server.sent.size();
    // Two runs, so that one can notice the time-out and the next can send; the test doesn't fix
    // which of them sends.
    allocation.RunUpkeep();
    allocation.RunUpkeep();
    bool again = false;
    for (size_t i = beforeTimeOut; i < server.sent.size(); ++i)
        again = again || FakeTurnServer::Type(server.sent[i]) == 0x0001;
    EXPECT_TRUE(again);
}

TEST_F(TurnUpkeep, AReleasedChannelKeepsItsNumberUntilThreeHundredSecondsAfterItsRefreshTime)
{
    allocation.AddFreeChannelNumber(0x4001);
    const fNetAddress peer = StunAddress("10.0.0.9:9");
    // Takes the one free number. BindChannel returns 0 when it gives out no channel, as for the
    // same peer below.
    ASSERT_EQ(allocation.BindChannel(peer), 0x4001);
    EXPECT_EQ(allocation.BindChannel(peer), 0) << "one channel per peer";
    allocation.UpkeepChannels();
    ASSERT_EQ(FakeTurnServer::Type(server.sent.back()), 0x0009);
    AnswerLast(0);
    // The first upkeep sent the ChannelBind; this one takes the success and sets the channel's
    // refresh time 540 s on.
    allocation.UpkeepChannels();
    const int64_t refresh = g_stunNow + 540 * kStunSecond;
    ASSERT_EQ(allocation.Channels()[0].timeNs, refresh);
    // Released 100 s before its refresh: the number is kept 400 s more.
    g_stunNow = refresh - 100 * kStunSecond;
    allocation.UnbindChannel(peer);
    EXPECT_EQ(allocation.Channels()[0].state, fNetTurnAllocation::kChannelReleased);
    // From 100 s before the refresh time, 400 s lead to exactly 300 s after it. The number is
    // still held there and is freed 1 ns later.
    g_stunNow += 400 * kStunSecond;
    allocation.UpkeepChannels();
    EXPECT_TRUE(allocation.FreeChannelNumbers().IsEmpty());
    g_stunNow += 1;
    allocation.UpkeepChannels();
    EXPECT_EQ(allocation.FreeChannelNumbers().Count(), 1u);
    EXPECT_TRUE(allocation.Channels().IsEmpty());
    allocation.UnbindChannel(peer);  // a peer without a channel changes nothing
}

TEST(StunRequests, TheKeyAndIntegrityReproduceTheLongTermSampleOfRfc5769)
{
    // RFC 5769 section 2.4, up to its MESSAGE-INTEGRITY; the password as SASLprep leaves it.
    const std::string before =
        "000100602112a44278ad3433c6ad72c029da412e00060012e3839ee38388e383aae38383e382afe382b90000"
        "0015001c662f2f3439396b393534643"
        "64f4c33346f4c39465354767936347341"
        "0014000b6578616d706c652e6f726700";
    // Two hex digits make one byte, giving 92 bytes: the 20 of the header and 72 of attributes.
    std::vector<uint8_t> message;
    for (size_t i = 0; i + 1 < before.size(); i += 2)
        message.push_back(uint8_t(std::stoul(before.substr(i, 2), nullptr, 16)));
    fNetTurnCredentials credentials;
    credentials.username = "\xE3\x83\x9E\xE3\x83\x88\xE3\x83\xAA\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xB9";
    credentials.realm = "example.org";
    // A soft hyphen (Latin-1) inside the password is left out, as SASLprep leaves it out.
    credentials.password = "The\xADMatrIX";
    uint8_t key[16];
    ASSERT_TRUE(fNetStunMessage::LongTermKey(credentials, key));
    uint8_t mac[20];
    // The header's length must already count the integrity attribute that would follow: 0x60 is
    // 96, the 72 bytes present plus 24. With 72 in its place the HMAC would differ.
    fHmacSha1(key, sizeof key, message.data(), message.size(), mac);
    EXPECT_EQ(StunHex(mac, 20), "f67024656dd64a3e02b8e0712e85c9a28ca89666");
}

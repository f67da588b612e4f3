// Account login with two-factor verification, user handles and stored user records against
// the loopback server, over plain HTTP and over HTTPS with a certificate made for the test.
#include "PlatformTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ovptest;

namespace {

class Login : public ClientFixture {
protected:
    // Reduces the server's log to its paths in order of arrival, which shows the steps a login
    // went through: auth and verify for an account without a machine token, then login.
    std::vector<std::string> Paths()
    {
        std::vector<std::string> paths;
        for (const LoggedRequest& request : s_http->Requests())
            paths.push_back(request.path);
        return paths;
    }
};

// Must stay the same text as the literals in the tests that build their own spans. Tests keep it
// in a variable because LoginFlow takes a pointer, where null means that no password is given.
std::string Password() { return "secret"; }

// Owns a copy of the name, so it stays valid after the snapshot it was read from is released.
struct RecordView {
    std::string name;
    int hasPassword;
    int hasDevice;
};

// Takes a fresh snapshot on each call, so it shows the store as it is now. An uninitialised
// library gives a null snapshot and thus an empty list, so an empty result means something only
// after a successful Init().
std::vector<RecordView> Records()
{
    std::vector<RecordView> out;
    ovp_user_records* records = ovp_user_records_acquire();
    if (!records)
        return out;
    for (uint64_t i = 0; i < ovp_user_records_get_count(records); ++i)
        out.push_back({Text(ovp_user_records_get_username(records, i)), ovp_user_records_get_has_password(records, i),
                       ovp_user_records_get_has_device_authentication(records, i)});
    ovp_user_records_release(records);
    return out;
}

} // namespace

// One login handle serves the whole exchange: its result is 7 while a step runs, 12 when the code
// is wanted, 7 again after the code is handed in, and finally 0 with a user.
TEST_F(Login, FirstLoginNeedsTheCodeThenVerifiesAndLogsIn)
{
    ASSERT_EQ(Init(), 0);
    std::string fingerprint = Text(ovp_get_device_fingerprint());
    ovp_login* login = nullptr;
    ovp_span account = Span("zy"), password = Span("secret");
    ASSERT_EQ(ovp_user_login(&login, &account, &password, 1), 0);
    ovp_user* user = nullptr;
    EXPECT_EQ(ovp_user_login_result(login, &user), 7) << "still running";
    ovp_span code = Span("4711");
    // A code is accepted only once the result has been reported as 12; before that the handle
    // counts as the wrong one for this call.
    EXPECT_EQ(ovp_user_login_2fa(login, &code), 3) << "not finished yet";
    ASSERT_TRUE(PumpUntilReported(login));
    EXPECT_EQ(ovp_user_login_result(login, &user), 12);
    EXPECT_EQ(user, nullptr);
    ovp_span empty{"", 0};
    // A refused code does not end the login: after the null and the empty one, the same handle
    // still takes the right code.
    EXPECT_EQ(ovp_user_login_2fa(login, nullptr), 4);
    EXPECT_EQ(ovp_user_login_2fa(login, &empty), 5);
    ASSERT_EQ(ovp_user_login_2fa(login, &code), 0);
    ASSERT_TRUE(PumpUntilReported(login));
    ASSERT_EQ(ovp_user_login_result(login, &user), 0);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(Text(ovp_user_get_account_name(user)), "zy");
    EXPECT_EQ(Text(ovp_user_get_display_name(user)), "Zed");
    EXPECT_EQ(Text(ovp_user_get_session_key(user)).substr(0, 2), "AT");
    EXPECT_EQ(Text(ovp_user_get_device_key(user)).substr(0, 2), "MT");
    // An account login leaves the id at 0; only a session login carries an id given by the host.
    EXPECT_EQ(ovp_user_get_id(user), 0u);

    auto requests = s_http->Requests();
    // Handing in the code once leads to two requests, verify and then login, without another call
    // from the host.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/2.0/user/auth");
    // Name and password travel as the hexadecimal of their bytes: "zy" is 7A 79 and "secret" is 73
    // 65 63 72 65 74.
    EXPECT_EQ(requests[0].body, "email=7A79&password=736563726574&machineId=" + fingerprint + "&fTime=100");
    EXPECT_EQ(requests[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].path, "/2.0/user/verify");
    EXPECT_EQ(requests[1].body.find("encCode=E"), 0u);
    EXPECT_NE(requests[1].body.find("&plainCode=4711&machineId=" + fingerprint), std::string::npos);
    EXPECT_EQ(requests[2].path, "/2.0/user/login");
    std::string token = Text(ovp_user_get_device_key(user));
    // The token ends in two characters that need escaping in a form, and the body must carry them
    // as %2F%2B. A bare plus sign would be read as a space and the token would no longer match.
    EXPECT_EQ(token.substr(token.size() - 2), "/+");
    EXPECT_NE(requests[2].body.find("&machineToken=" + token.substr(0, token.size() - 2) + "%2F%2B&fTime=100"),
              std::string::npos)
        << requests[2].body;
    EXPECT_EQ(requests[2].query, "") << "form values travel in the body, not the URL";
    EXPECT_EQ(ovp_user_logout(user), 0);
    EXPECT_EQ(ovp_user_logout(nullptr), 3);
}

TEST_F(Login, VerifiedAccountLogsInDirectlyAndRecordsFollowErasure)
{
    ASSERT_EQ(Init(), 0);
    std::string password = Password();
    ovp_user* user = nullptr;
    ASSERT_EQ(LoginFlow("zy", &password, &user), 0);
    ovp_user_logout(user);
    // Drops the requests of the first login, so that Paths() below shows the second one alone.
    s_http->ClearLog();

    // The stored record holds the password and the machine token: straight to the login step.
    ASSERT_EQ(LoginFlow("ZY", nullptr, &user), 0);
    EXPECT_EQ(Paths(), std::vector<std::string>{"/2.0/user/login"});
    ovp_user_logout(user);

    auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    // Logging in as "ZY" found the record of "zy" and neither added a second one nor changed the
    // stored spelling. Names are matched without regard to letter case.
    EXPECT_EQ(records[0].name, "zy");
    EXPECT_EQ(records[0].hasPassword, 1);
    EXPECT_EQ(records[0].hasDevice, 1);

    ovp_span other = Span("nobody");
    EXPECT_EQ(ovp_user_records_erase_user_password(&other), 5);
    EXPECT_EQ(ovp_user_records_erase_user_password(nullptr), 4);

    // Without the device authentication the next login goes through the code again.
    ovp_span upper = Span("Zy");
    // Removes the machine token only. The stored password stays, which is why the next login works
    // with none given.
    EXPECT_EQ(ovp_user_records_erase_user_device_authentication(&upper), 0);
    EXPECT_EQ(Records()[0].hasDevice, 0);
    s_http->ClearLog();
    ASSERT_EQ(LoginFlow("zy", nullptr, &user), 0);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/2.0/user/auth", "/2.0/user/verify", "/2.0/user/login"}));
    ovp_user_logout(user);

    EXPECT_EQ(ovp_user_records_erase_user_password(&upper), 0);
    EXPECT_EQ(Records()[0].hasPassword, 0);
    // The login before this one renewed the machine token, so the token alone is not enough:
    // without a password the call is refused with 4.
    EXPECT_EQ(LoginFlow("zy", nullptr, &user), 4) << "no stored password and none given";

    EXPECT_EQ(ovp_user_records_erase_user(&upper), 0);
    EXPECT_TRUE(Records().empty());
    // Erasing a record that is already gone reports 5, as for any unknown name, and not success.
    EXPECT_EQ(ovp_user_records_erase_user(&upper), 5);
    EXPECT_EQ(LoginFlow("zy", nullptr, &user), 4);
}

TEST_F(Login, RecordSnapshotsAreIndependentAndBadIndicesGiveNothing)
{
    ASSERT_EQ(Init(), 0);
    // An empty store still gives a valid handle with count 0; null is the answer of an
    // uninitialised library.
    ovp_user_records* none = ovp_user_records_acquire();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(ovp_user_records_get_count(none), 0u);
    EXPECT_EQ(ovp_user_records_get_username(none, 0).data, nullptr);
    ovp_user_records_release(none);

    std::string password = Password();
    // The space and the ampersand both have a meaning in a form body. Sent as hexadecimal, 20 and
    // 26, they cannot split or change the field.
    std::string second = "pa ss&word";
    ovp_user* user = nullptr;
    ASSERT_EQ(LoginFlow("zy", &password, &user), 0);
    ovp_user_logout(user);
    ASSERT_EQ(LoginFlow("player@example.com", &second, &user), 0);
    ovp_user_logout(user);
    // Verifying the same account again keeps one record with the newer token.
    ovp_span zy = Span("zy");
    // Forces the account through verification again, so its token is replaced. The checks below
    // show the record updated in place: still two records, with "zy" still first.
    ovp_user_records_erase_user_device_authentication(&zy);
    ASSERT_EQ(LoginFlow("zy", nullptr, &user), 0);
    std::string token = Text(ovp_user_get_device_key(user));
    ovp_user_logout(user);

    ovp_user_records* snapshot = ovp_user_records_acquire();
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ(ovp_user_records_get_count(snapshot), 2u);
    EXPECT_EQ(Text(ovp_user_records_get_username(snapshot, 0)), "zy");
    EXPECT_EQ(Text(ovp_user_records_get_username(snapshot, 1)), "player@example.com");
    EXPECT_EQ(ovp_user_records_erase_all(), 0);
    EXPECT_EQ(ovp_user_records_get_count(snapshot), 2u) << "the snapshot does not follow the store";
    // With two records, 2 is the first index past the end. 1 << 40 would become 0 if cut to 32
    // bits and wrongly reach the first record, and the largest value would become -1 as a signed
    // number.
    for (uint64_t bad : {uint64_t{2}, uint64_t{1} << 40, ~uint64_t{0}}) {
        EXPECT_EQ(ovp_user_records_get_username(snapshot, bad).data, nullptr);
        EXPECT_EQ(ovp_user_records_get_username(snapshot, bad).length, 0u);
        EXPECT_EQ(ovp_user_records_get_has_password(snapshot, bad), 0);
        EXPECT_EQ(ovp_user_records_get_has_device_authentication(snapshot, bad), 0);
    }
    EXPECT_EQ(ovp_user_records_get_count(nullptr), 0u);
    ovp_user_records_release(snapshot);
    // A new snapshot sees the erasure that the older one did not follow.
    EXPECT_TRUE(Records().empty());

    s_http->ClearLog();
    ASSERT_EQ(LoginFlow("zy", &password, &user), 0);
    // With its record erased the account is verified anew and gets another token, so nothing of
    // the old one was kept.
    EXPECT_NE(Text(ovp_user_get_device_key(user)), token);
    ovp_user_logout(user);
}

TEST_F(Login, DebugPlainCodeSkipsTheQuestion)
{
    s_http->SetMode("{\"dbgPlainCode\": true}");
    ASSERT_EQ(Init(), 0);
    std::string password = Password();
    ovp_user* user = nullptr;
    // The last argument keeps LoginFlow from answering the two-factor question. A result of 0
    // therefore shows that the question was never put to the host, although the verify request is
    // still sent.
    EXPECT_EQ(LoginFlow("zy", &password, &user, false), 0);
    EXPECT_NE(user, nullptr);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/2.0/user/auth", "/2.0/user/verify", "/2.0/user/login"}));
    ovp_user_logout(user);
}

TEST_F(Login, PlatformErrorsBecomeStatuses)
{
    ASSERT_EQ(Init(), 0);
    std::string wrong = "wrong";
    std::string password = Password();
    ovp_user* user = nullptr;
    // A platform error code n becomes -1 - n in this step, so 265 gives -266. The login step below
    // turns the same code into 13 instead.
    EXPECT_EQ(LoginFlow("zy", &wrong, &user), -266) << "auth step refuses with code 265";
    EXPECT_EQ(LoginFlow("zy", &password, &user, true, "0000"), -266) << "wrong two-factor code";
    // Neither the wrong password nor the wrong code may leave a record behind.
    EXPECT_TRUE(Records().empty());
    // Stores a machine token, so that the next attempt skips auth and its wrong password is
    // refused in the login step.
    ASSERT_EQ(LoginFlow("zy", &password, &user), 0);
    ovp_user_logout(user);
    EXPECT_EQ(LoginFlow("zy", &wrong, &user), 13) << "login step refuses with code 265";
    // The variable still held the user released above, so null shows that the failed login cleared
    // it.
    EXPECT_EQ(user, nullptr);
}

TEST_F(Login, ArgumentChecks)
{
    ASSERT_EQ(Init(), 0);
    // Starts as a non-null dummy, so the check for null below proves that a refused call clears
    // the caller's handle.
    ovp_login* login = reinterpret_cast<ovp_login*>(1);
    ovp_span account = Span("zy");
    EXPECT_EQ(ovp_user_login(nullptr, &account, &account, 0), 4);
    EXPECT_EQ(ovp_user_login(&login, nullptr, &account, 0), 4);
    EXPECT_EQ(ovp_user_login(&login, &account, nullptr, 0), 4);
    EXPECT_EQ(login, nullptr);
    ovp_user* user = nullptr;
    EXPECT_EQ(ovp_user_login_result(nullptr, &user), 3);
    EXPECT_EQ(ovp_user_login_2fa(nullptr, &account), 3);

    ovp_span name = Span("Zed"), key = Span("k"), empty{"", 0};
    EXPECT_EQ(ovp_user_login_session(nullptr, 1, &name, &key, &key), 4);
    // An empty name is treated like a missing one and gives 4, whereas an empty two-factor code
    // gives 5.
    EXPECT_EQ(ovp_user_login_session(&user, 1, &empty, &key, &key), 4);
    EXPECT_EQ(ovp_user_login_session(&user, 1, &name, nullptr, &key), 4);
    ASSERT_EQ(ovp_user_login_session(&user, 77, &name, &key, &key), 0);
    EXPECT_EQ(ovp_user_get_id(user), 77u);
    // A session login is given a display name only, so the account name stays empty.
    EXPECT_EQ(ovp_user_get_account_name(user).length, 0u);
    EXPECT_EQ(Text(ovp_user_get_display_name(user)), "Zed");
    EXPECT_EQ(ovp_user_logout(user), 0);
    EXPECT_EQ(ovp_user_get_id(nullptr), 0u);
    EXPECT_EQ(ovp_user_get_display_name(nullptr).data, nullptr);
    EXPECT_EQ(ovp_user_get_session_key(nullptr).length, 0u);
}

// The reply must be exactly application/json (any letter case); a parameter, another type or
// no reply at all fails the step: 10 in the login step, -1 in the auth step.
TEST_F(Login, RepliesThatAreNotJsonFailTheStep)
{
    // Expecting 12 means that the reply was accepted and the login got as far as asking for the
    // code. Chunked transfer changes nothing about that.
    const struct {
        const char* mode;
        int32_t authStatus;
    } cases[] = {
        {"{\"contentType\": \"APPLICATION/JSON\"}", 12},
        {"{\"contentType\": \"application/json; charset=utf-8\"}", -1},
        {"{\"contentType\": \"text/html\"}", -1},
        {"{\"close\": true}", -1},
        {"{\"chunked\": true}", 12},
    };
    ASSERT_EQ(Init(), 0);
    std::string password = Password();
    for (const auto& c : cases) {
        s_http->SetMode(c.mode);
        ovp_user* user = nullptr;
        // The code is never handed in, so no case leaves a machine token and each one starts at
        // the auth step again.
        EXPECT_EQ(LoginFlow("zy", &password, &user, false), c.authStatus) << c.mode;
    }
    s_http->SetMode("{}");
    ovp_user* user = nullptr;
    // A full login stores the password and the token. The next one then goes straight to the login
    // step, where a reply of the wrong type gives 10 instead of -1.
    ASSERT_EQ(LoginFlow("zy", &password, &user), 0);
    ovp_user_logout(user);
    s_http->SetMode("{\"contentType\": \"text/plain\"}");
    EXPECT_EQ(LoginFlow("zy", nullptr, &user), 10);
    s_http->SetMode("{\"chunked\": true, \"nested\": true}");
    ASSERT_EQ(LoginFlow("zy", nullptr, &user), 0) << "a reply in many blocks is one parse";
    std::string session = Text(ovp_user_get_session_key(user));
    EXPECT_EQ(session.substr(0, 2), "AT") << "keys inside nested objects and arrays are ignored: " << session;
    ovp_user_logout(user);
}

TEST_F(Login, RefusedAndUnreachableServersFail)
{
    // A loopback port that is bound but never listened on refuses every connection, and holding
    // it keeps other processes from taking it while the test runs.
    int closed = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(closed, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ASSERT_EQ(bind(closed, reinterpret_cast<sockaddr*>(&address), size), 0);
    // The port was left at 0 for bind, so the system picked a free one; this reads back which.
    ASSERT_EQ(getsockname(closed, reinterpret_cast<sockaddr*>(&address), &size), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::string password = Password();
    // The first address refuses the connection. The second cannot be resolved, because names under
    // .invalid are reserved never to exist. Both must end in the same status.
    for (const std::string& base : {url, std::string("https://platform.invalid")}) {
        Configure(base);
        // Start-up does not contact the server, so an unreachable one shows up only in the login.
        ASSERT_EQ(Init(), 0) << base;
        ovp_user* user = nullptr;
        EXPECT_EQ(LoginFlow("zy", &password, &user), -1) << base;
        // Settings are locked while the library runs, so the next pass could not configure its URL
        // without this.
        ovp_exit(0);
    }
    close(closed);
}

TEST_F(Login, HostCallbackIsOptionalAndTheLoginIsCollectedLater)
{
    ASSERT_EQ(Init(), 0);
    ovp_login* login = nullptr;
    ovp_span account = Span("zy"), password = Span("secret");
    ASSERT_EQ(ovp_user_login(&login, &account, &password, 0), 0);
    ovp_user* user = nullptr;
    // Preset to "in progress" so that the loop is entered. No callback is given to ovp_do_io; the
    // outcome is found by asking for the result after each pump.
    int32_t status = 7;
    for (int i = 0; i < 6000 && status == 7; ++i) {
        uint32_t running = 0;
        ovp_do_io(&running, nullptr, nullptr);
        status = ovp_user_login_result(login, &user);
        if (status == 7)
            ovp_wait_io(20);
    }
    EXPECT_EQ(status, 12);
}

// Peers are verified: the same HTTPS server is refused without its certificate and accepted
// with it as an extra trusted certificate.
TEST(LoginOverHttps, CertificateIsVerified)
{
    TestServer server;
    ASSERT_TRUE(server.Start(true)) << "openssl or python3 missing";
    std::string home = MakeTempDir();
    WriteFile(home + "/machine-id", "0123456789abcdef0123456789abcdef");
    // A span holds only a pointer and a length, so each path needs a named string that outlives
    // the calls using it.
    std::string machineId = home + "/machine-id", config = home + "/c", data = home + "/d";
    ovp_span machine = Span(machineId), configSpan = Span(config), dataSpan = Span(data);
    std::string base = server.BaseUrl();
    ovp_span url = Span(base);
    ovp_set_setting(OVP_SETTING_API_BASE_URL, &url);
    ovp_set_setting(OVP_SETTING_MACHINE_ID_FILE, &machine);
    ovp_set_setting(OVP_SETTING_CONFIG_HOME, &configSpan);
    ovp_set_setting(OVP_SETTING_DATA_HOME, &dataSpan);
    ovp_set_clock(nullptr, nullptr);

    // Starts the library and logs in, answering the code question. It leaves the library running
    // on return, so the caller can use the user and must call ovp_exit itself. -1000 marks a
    // failed start, apart from the login statuses expected here.
    auto run = [](ovp_user** user) {
        ovp_init_params params{nullptr, 7, Span("1.2")};
        if (ovp_init(&params) != 0)
            return -1000;
        ovp_login* login = nullptr;
        ovp_span account = Span("zy"), password = Span("secret"), code = Span("4711");
        int32_t status = ovp_user_login(&login, &account, &password, 0);
        // The first pass ends in 12, and handing in the code sets the status back to 0, which
        // allows the second pass to collect the user. Any other failure ends the loop and is
        // returned.
        for (int step = 0; status == 0 && step < 2; ++step) {
            status = 7;
            for (int i = 0; i < 6000 && status == 7; ++i) {
                ovp_do_io(nullptr, nullptr, nullptr);
                status = ovp_user_login_result(login, user);
                if (status == 7)
                    ovp_wait_io(20);
            }
            if (status == 12)
                status = ovp_user_login_2fa(login, &code);
        }
        return status;
    };
    ovp_span noCa{};
    ovp_set_setting(OVP_SETTING_CA_FILE, &noCa);
    ovp_user* user = nullptr;
    EXPECT_EQ(run(&user), -1) << "an unknown certificate must not be trusted";
    // The connection fails before any request is sent, so neither name nor password reaches a
    // server that could not be verified.
    EXPECT_TRUE(server.Requests().empty());
    ovp_exit(0);

    std::string ca = server.CaFile();
    ovp_span caSpan = Span(ca);
    // Accepted only because the first run has been shut down; while initialised the library would
    // refuse it and the second run would fail like the first.
    ovp_set_setting(OVP_SETTING_CA_FILE, &caSpan);
    EXPECT_EQ(run(&user), 0);
    EXPECT_NE(user, nullptr);
    ovp_user_logout(user);
    // Auth, verify and login, all from the second run.
    EXPECT_EQ(server.Requests().size(), 3u);
    ovp_exit(1000);
    // Settings outlast ovp_exit, so the extra certificate is taken out again for later tests. This
    // has to come after the exit, since a running library refuses the change.
    ovp_set_setting(OVP_SETTING_CA_FILE, nullptr);
    RemoveTree(home);
}

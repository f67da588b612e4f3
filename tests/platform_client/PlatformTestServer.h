// Test support for the platform client: a temporary folder per test, the loopback test server
// (a Python script started on a free port), its request log and reply modes, and a client
// fixture that starts the library against it with a driven clock.
#pragma once
#include "ovp/ovp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace ovptest {

std::string MakeTempDir();
void RemoveTree(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool ReadFile(const std::string& path, std::string* text);
bool FileExists(const std::string& path);
// The span views the string's bytes: the string must outlive it.
ovp_span Span(const std::string& text);
ovp_span Span(const char* text);
std::string Text(ovp_span span);

struct LoggedRequest {
    std::string path;
    std::string query;
    std::string contentType;
    std::string contentEncoding;
    std::string body;
};

class TestServer {
public:
    // tls: serve HTTPS with a certificate for 127.0.0.1 made at start (openssl).
    bool Start(bool tls);
    void Stop();
    ~TestServer() { Stop(); }

    std::string BaseUrl() const;
    std::string CaFile() const { return m_folder + "/cert.pem"; }
    void SetMode(const std::string& json);
    void ClearLog();
    std::vector<LoggedRequest> Requests() const;
    std::vector<LoggedRequest> Requests(const std::string& path) const;

private:
    std::string m_folder;
    int m_pid = -1;
    int m_port = 0;
    bool m_tls = false;
};

// Wall clock the library reads through ovp_set_clock.
extern std::atomic<int64_t> g_testClock;

// Starts the library with app id 7 and version "1.2" against a server, with its device identity
// and settings folder inside a temporary folder.
class ClientFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Sets every location setting under m_home and the base URL; does not call ovp_init.
    void Configure(const std::string& baseUrl, const std::string& caFile = "");
    int32_t Init();
    // Pumps until the login is finished (the host callback reports it) or a generous limit.
    bool PumpUntilReported(ovp_login* login);
    // Pumps until no transfer runs.
    void PumpUntilIdle();
    int32_t LoginFlow(const std::string& account, const std::string* password, ovp_user** user,
                      bool answerCode = true, const std::string& code = "4711");

    static TestServer* s_http;
    std::string m_home;
};

} // namespace ovptest

// Test server process control and the client fixture.
#include "PlatformTestServer.h"
#include "tests/support/TestPaths.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace ovptest {

std::atomic<int64_t> g_testClock{100};
TestServer* ClientFixture::s_http = nullptr;

namespace {

std::string ScriptPath()
{
    return std::string(KESTRO_TESTS_DIR) + "/platform_client/platform_test_server.py";
}

void SleepMs(int ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

int64_t TestClock(void*) { return g_testClock.load(); }

} // namespace

std::string MakeTempDir()
{
    const char* base = getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ovp-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return std::string();
    return std::string(buffer.data());
}

void RemoveTree(const std::string& path)
{
    if (path.empty())
        return;
    DIR* dir = opendir(path.c_str());
    if (dir) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            std::string child = path + "/" + name;
            struct stat info{};
            if (lstat(child.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                RemoveTree(child);
            else
                unlink(child.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool ReadFile(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

bool FileExists(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

ovp_span Span(const std::string& text) { return ovp_span{text.data(), text.size()}; }
ovp_span Span(const char* text) { return ovp_span{text, strlen(text)}; }

std::string Text(ovp_span span) { return span.data ? std::string(span.data, span.length) : std::string(); }

bool TestServer::Start(bool tls)
{
    m_folder = MakeTempDir();
    m_tls = tls;
    if (m_folder.empty())
        return false;
    if (tls) {
        std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                              " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
                              m_folder + "/key.pem' -out '" + m_folder + "/cert.pem' >/dev/null 2>&1";
        if (system(command.c_str()) != 0)
            return false;
    }
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        std::string script = ScriptPath();
        std::string key = m_folder + "/key.pem";
        std::string cert = CaFile();
        if (tls)
            execlp("python3", "python3", script.c_str(), "--dir", m_folder.c_str(), "--cert", cert.c_str(), "--key",
                   key.c_str(), static_cast<char*>(nullptr));
        else
            execlp("python3", "python3", script.c_str(), "--dir", m_folder.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    m_pid = pid;
    // Start-up time is not measured: the limit only keeps a broken setup from hanging.
    for (int i = 0; i < 1200; ++i) {
        std::string port;
        if (ReadFile(m_folder + "/port", &port) && !port.empty()) {
            m_port = atoi(port.c_str());
            return m_port > 0;
        }
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        SleepMs(50);
    }
    return false;
}

void TestServer::Stop()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }
    RemoveTree(m_folder);
    m_folder.clear();
}

std::string TestServer::BaseUrl() const
{
    return std::string(m_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

void TestServer::SetMode(const std::string& json) { WriteFile(m_folder + "/mode.json", json); }

void TestServer::ClearLog() { unlink((m_folder + "/requests.log").c_str()); }

std::vector<LoggedRequest> TestServer::Requests() const
{
    std::vector<LoggedRequest> out;
    std::string log;
    if (!ReadFile(m_folder + "/requests.log", &log))
        return out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        size_t start = 0;
        for (;;) {
            size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        if (fields.size() == 5)
            out.push_back({fields[0], fields[1], fields[2], fields[3], Unhex(fields[4])});
    }
    return out;
}

std::vector<LoggedRequest> TestServer::Requests(const std::string& path) const
{
    std::vector<LoggedRequest> out;
    for (const LoggedRequest& request : Requests())
        if (request.path == path)
            out.push_back(request);
    return out;
}

void ClientFixture::SetUpTestSuite()
{
    s_http = new TestServer();
    if (!s_http->Start(false)) {
        delete s_http;
        s_http = nullptr;
    }
}

void ClientFixture::TearDownTestSuite()
{
    delete s_http;
    s_http = nullptr;
}

void ClientFixture::SetUp()
{
    ASSERT_NE(s_http, nullptr) << "the loopback test server did not start";
    s_http->SetMode("{}");
    s_http->ClearLog();
    m_home = MakeTempDir();
    ASSERT_FALSE(m_home.empty());
    WriteFile(m_home + "/machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
    g_testClock = 100;
    Configure(s_http->BaseUrl());
}

void ClientFixture::TearDown()
{
    ovp_exit(0);
    RemoveTree(m_home);
}

void ClientFixture::Configure(const std::string& baseUrl, const std::string& caFile)
{
    std::string machineId = m_home + "/machine-id";
    std::string config = m_home + "/config";
    std::string data = m_home + "/data";
    ovp_span url = Span(baseUrl);
    ovp_span ca = Span(caFile);
    ovp_span machine = Span(machineId);
    ovp_span configSpan = Span(config);
    ovp_span dataSpan = Span(data);
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_API_BASE_URL, &url), 0);
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_CA_FILE, caFile.empty() ? nullptr : &ca), 0);
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_MACHINE_ID_FILE, &machine), 0);
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_CONFIG_HOME, &configSpan), 0);
    ASSERT_EQ(ovp_set_setting(OVP_SETTING_DATA_HOME, &dataSpan), 0);
    ASSERT_EQ(ovp_set_clock(TestClock, nullptr), 0);
}

int32_t ClientFixture::Init()
{
    ovp_init_params params{nullptr, 7, Span("1.2")};
    return ovp_init(&params);
}

namespace {
struct ReportWatch {
    void* login;
    bool reported;
};
void OnReport(const ovp_io_event* event, void* user)
{
    auto* watch = static_cast<ReportWatch*>(user);
    if (event->type == 1 && event->request == watch->login && event->kind == 1)
        watch->reported = true;
}
} // namespace

bool ClientFixture::PumpUntilReported(ovp_login* login)
{
    ReportWatch watch{login, false};
    // A safety limit, not a measured time: replies arrive over loopback.
    for (int i = 0; i < 6000 && !watch.reported; ++i) {
        uint32_t running = 0;
        if (ovp_do_io(&running, OnReport, &watch) != 0)
            return false;
        if (!watch.reported)
            ovp_wait_io(20);
    }
    return watch.reported;
}

void ClientFixture::PumpUntilIdle()
{
    for (int i = 0; i < 6000; ++i) {
        uint32_t running = 0;
        ovp_do_io(&running, nullptr, nullptr);
        if (running == 0)
            return;
        ovp_wait_io(20);
    }
}

int32_t ClientFixture::LoginFlow(const std::string& account, const std::string* password, ovp_user** user,
                                 bool answerCode, const std::string& code)
{
    *user = nullptr;
    ovp_login* login = nullptr;
    ovp_span accountSpan = Span(account);
    ovp_span passwordSpan = password ? Span(*password) : ovp_span{};
    int32_t status = ovp_user_login(&login, &accountSpan, password ? &passwordSpan : nullptr, 0);
    if (status != 0)
        return status;
    if (!PumpUntilReported(login))
        return -1000;
    status = ovp_user_login_result(login, user);
    if (status != OVP_REQUIRES_2FA || !answerCode)
        return status;
    ovp_span codeSpan = Span(code);
    status = ovp_user_login_2fa(login, &codeSpan);
    if (status != 0)
        return status;
    if (!PumpUntilReported(login))
        return -1000;
    return ovp_user_login_result(login, user);
}

} // namespace ovptest

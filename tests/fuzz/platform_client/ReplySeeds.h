// Reply bodies of every endpoint for the platform client's fuzz seeds, written with yajl's JSON
// generator: success replies of login, auth and verify, error replies, and a cut-off reply.
#pragma once

#include <yajl/yajl_gen.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ReplySeeds
{
class Json
{
public:
    Json() : m_gen(yajl_gen_alloc(nullptr)) {}
    ~Json() { yajl_gen_free(m_gen); }
    Json& Key(const char* key) { return Text(key); }
    Json& Text(const char* text)
    {
        yajl_gen_string(m_gen, reinterpret_cast<const unsigned char*>(text), std::string(text).size());
        return *this;
    }
    Json& Number(long long value)
    {
        yajl_gen_integer(m_gen, value);
        return *this;
    }
    Json& Open() { return yajl_gen_map_open(m_gen), *this; }
    Json& Close() { return yajl_gen_map_close(m_gen), *this; }
    Json& OpenList() { return yajl_gen_array_open(m_gen), *this; }
    Json& CloseList() { return yajl_gen_array_close(m_gen), *this; }
    std::string Done()
    {
        const unsigned char* buffer = nullptr;
        size_t length = 0;
        yajl_gen_get_buf(m_gen, &buffer, &length);
        return std::string(reinterpret_cast<const char*>(buffer), length);
    }

private:
    yajl_gen m_gen;
};

// {selector, body}: selector bits 0-1 the endpoint (1 login, 2 auth, 3 verify), bit 2 an error reply.
inline std::vector<std::pair<uint8_t, std::string>> Bodies()
{
    std::vector<std::pair<uint8_t, std::string>> bodies;
    bodies.emplace_back(1, Json().Open().Key("authToken").Text("AT1").Key("registeredName").Text("Zed").Close().Done());
    bodies.emplace_back(1, Json()
                               .Open()
                               .Key("outer").Open().Key("authToken").Text("N").Close()
                               .Key("list").OpenList().Open().Key("authToken").Text("A").Close().CloseList()
                               .Key("authToken").Text("AT2")
                               .Close()
                               .Done());
    bodies.emplace_back(2, Json().Open().Key("encCode").Text("E1").Key("dbgPlainCode").Text("4711").Close().Done());
    bodies.emplace_back(3, Json().Open().Key("machineToken").Text("MT1/+").Close().Done());
    bodies.emplace_back(5, Json().Open().Key("errorCode").Number(265).Key("message").Text("invalid credentials").Close().Done());
    bodies.emplace_back(6, Json().Open().Key("errorCode").Number(99999999999LL).Key("message").Text("x").Close().Done());
    std::string cut = Json().Open().Key("authToken").Text("truncated token").Close().Done();
    bodies.emplace_back(1, cut.substr(0, cut.size() - 4));
    return bodies;
}
} // namespace ReplySeeds

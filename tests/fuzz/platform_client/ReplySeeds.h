// Reply bodies of every endpoint for the platform client's fuzz seeds, written with yajl's JSON
// generator: success replies of login, auth and verify, error replies, and a cut-off reply.
#pragma once

#include "FuzzJson.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ReplySeeds
{
using Json = FuzzJson;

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

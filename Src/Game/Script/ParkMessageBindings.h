// The script bindings of the game's message types whose classes live in the park's libraries
// (the guests' and the path network's, which build on the scripting library), and the game's
// messaging object made with them.
#pragma once

#include <cstdint>

class IMessageBinding;
namespace Kestro::LuaScript
{
class LuaAPI;
}

namespace Game::LuaScript::API
{
// The binding of 'gdba', 'aosc' or 'pclc'; null for any other code.
IMessageBinding* MakeParkMessageBinding(uint32_t code);
// The game's messaging object with all of its types bound.
Kestro::LuaScript::LuaAPI* MakeGameMessaging();
} // namespace Game::LuaScript::API

// How a message type is seen by scripts: its binding builds a message of the type from script
// arguments (SubmitMessage) and writes delivered messages into script tables (script receivers).
// The messaging script object owns the bindings in its table by type index. Script thread only.
#pragma once

#include "kestro/src/core/world/Message.h"
#include "script/host/LuaRef.h"
#include "script/host/binding/LuaAPI.h"

#include <cstdint>

namespace Messaging
{
class Manager;
}

class IMessageBinding
{
public:
    virtual ~IMessageBinding() = default;
    // A new message of the binding's type built from the arguments; null when the type cannot be
    // built from script arguments or its pool has no block.
    virtual Messaging::Message* ReadMessage(Messaging::Manager* manager, const LuaScript::ArgumentContext& args)
    {
        return nullptr;
    }
    // table[i] = a new table written by WriteMessage for message i of the batch (from 1, in batch
    // order). Takes the table reference over.
    virtual void WriteMessages(const Messaging::MessageBatch& batch, LuaRef table);
    // The message's fields into the table; the plain binding writes none. Takes the table over.
    virtual void WriteMessage(const Messaging::Message& message, LuaRef table) {}
};

namespace MessageBindings
{
// The engine's bound types in the order their constants are set: the "MsgType_" constant's name,
// the type's record and a new binding of it.
struct EngineType
{
    const char* constant;
    EngineMessageType type;
    IMessageBinding* (*make)();
};
constexpr uint32_t kEngineTypeCount = 7;
extern const EngineType kEngineTypes[kEngineTypeCount];

// The type index of a table type, or 0xFFFFFFFF while the registry is not numbered.
uint32_t TypeIndexOf(EngineMessageType type);
} // namespace MessageBindings

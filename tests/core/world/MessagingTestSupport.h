// A private, numbered copy of the engine's message type table for tests, so that tests never
// depend on whether the program's start-up numbered the global registry.
#pragma once

#include "kestro/src/core/startup/MessageTypeRegistry.h"
#include "kestro/src/core/startup/MessageTypeTable.h"

struct PrivateMessageTypes
{
    MessageTypeInfo records[kMessageTypeCount];
    MessageTypeRegistry registry;

    PrivateMessageTypes()
    {
        fCopyMessageTypeTable(records);
        fRegisterMessageTypeTable(registry, records, false);
        registry.NumberTypes();
    }
    PrivateMessageTypes(const PrivateMessageTypes&) = delete;
    PrivateMessageTypes& operator=(const PrivateMessageTypes&) = delete;
};

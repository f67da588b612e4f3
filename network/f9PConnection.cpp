// Requests carry a copy of their body in an engine block of their own.
#include "network/f9PConnection.h"

#include "kestro/src/core/memory/fMemory.h"

#include <cstring>
#include <new>

// Builds and frees requests that own their body: when either allocation fails, Make returns null
// and keeps nothing, and an empty body allocates nothing and stays null.
f9PRequest* f9PRequest::Make(f9PConnection* connection, uint8_t type, uint16_t tag, const uint8_t* body,
                             uint32_t bodyLength)
{
    f9PRequest* request = new (std::nothrow) f9PRequest;
    if (!request)
        return nullptr;
    request->connection = connection;
    request->type = type;
    request->tag = tag;
    if (bodyLength)
    {
        request->body = static_cast<uint8_t*>(MemAllocAligned(8, bodyLength));
        if (!request->body)
        {
            delete request;
            return nullptr;
        }
        std::memcpy(request->body, body, bodyLength);
    }
    request->bodyLength = bodyLength;
    return request;
}

void f9PRequest::FreeBody()
{
    if (body)
        MemFree(body);
    // Clearing the pointer lets an answer free the body early and Free run later on the same
    // request without freeing the block twice.
    body = nullptr;
    bodyLength = 0;
}

void f9PRequest::Free(f9PRequest* request)
{
    if (!request)
        return;
    request->FreeBody();
    delete request;
}

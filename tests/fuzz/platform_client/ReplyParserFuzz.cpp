// Fuzz input: byte 0 picks the endpoint (low two bits) and the reply status (bit 2: error),
// byte 1 the block size; the rest is the reply body, fed in blocks as libcurl would.
#include "ReplyParser.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    ovp::ReplyParser parser;
    if (!parser.Begin(data[0] & 3, (data[0] & 4) == 0))
        return 0;
    size_t block = data[1] ? data[1] : 1;
    const char* body = reinterpret_cast<const char*>(data + 2);
    size_t length = size - 2;
    for (size_t at = 0; at < length; at += block) {
        size_t n = length - at < block ? length - at : block;
        if (!parser.Feed(body + at, n))
            break;
    }
    for (int i = 0; i < ovp::ReplyParser::kFieldCount; ++i) {
        ovp_span field = parser.Field(i);
        if (field.data && field.data[field.length] != 0)
            __builtin_trap();
    }
    parser.Clear();
    return 0;
}

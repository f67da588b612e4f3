// Reply reader glue between libcurl's write callback and the reply parser.
#include "ReplyReader.h"

#include "ClientMemory.h"

#include <new>
#include <strings.h>

namespace ovp {
namespace {

size_t WriteReply(char* data, size_t size, size_t count, void* user)
{
    ReplyReader* reader = static_cast<ReplyReader*>(user);
    size_t length = size * count;
    if (reader->failure != ReplyReader::kFine)
        return 0;
    if (!reader->started) {
        char* contentType = nullptr;
        if (curl_easy_getinfo(reader->easy, CURLINFO_CONTENT_TYPE, &contentType) != CURLE_OK || !contentType ||
            strcasecmp(contentType, "application/json") != 0) {
            reader->failure = ReplyReader::kRejected;
            return 0;
        }
        long status = 0;
        curl_easy_getinfo(reader->easy, CURLINFO_RESPONSE_CODE, &status);
        if (!reader->parser.Begin(reader->endpoint, status == 200)) {
            reader->failure = ReplyReader::kOutOfMemory;
            return 0;
        }
        reader->started = true;
    }
    if (!reader->parser.Feed(data, length)) {
        reader->failure = ReplyReader::kRejected;
        return 0;
    }
    return length;
}

// Installed when a reader goes away: libcurl's own default would write the reply to stdout.
size_t DiscardReply(char*, size_t size, size_t count, void*) { return size * count; }

} // namespace

ReplyReader* CreateReplyReader(CURL* easy, int endpoint)
{
    void* block = Alloc(sizeof(ReplyReader));
    if (!block)
        return nullptr;
    ReplyReader* reader = new (block) ReplyReader{easy, endpoint, false, ReplyReader::kFine, ReplyParser{}};
    if (curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, WriteReply) != CURLE_OK ||
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, reader) != CURLE_OK) {
        ReleaseReplyReader(reader);
        return nullptr;
    }
    return reader;
}

void ReleaseReplyReader(ReplyReader* reader)
{
    if (!reader)
        return;
    curl_easy_setopt(reader->easy, CURLOPT_WRITEFUNCTION, DiscardReply);
    curl_easy_setopt(reader->easy, CURLOPT_WRITEDATA, nullptr);
    reader->parser.Clear();
    reader->~ReplyReader();
    Free(reader);
}

} // namespace ovp

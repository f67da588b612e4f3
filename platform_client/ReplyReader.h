// Reply reader of one account request: installed as the easy handle's write function, it
// accepts the reply only when its Content-Type is exactly application/json and feeds every
// block to one ReplyParser.
#pragma once
#include "ReplyParser.h"

#include <curl/curl.h>

namespace ovp {

struct ReplyReader {
    enum Failure : int { kFine = 0, kRejected = 3, kOutOfMemory = 4 };

    CURL* easy;
    int endpoint;
    bool started;
    int failure;
    ReplyParser parser;
};

ReplyReader* CreateReplyReader(CURL* easy, int endpoint);
void ReleaseReplyReader(ReplyReader* reader);

} // namespace ovp

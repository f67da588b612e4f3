// Fuzzes the reply glue between libcurl and the reply parser: each input becomes one HTTP reply
// that libcurl reads from a socket pair (no network), with the reply reader installed as the
// write function. Byte 0: bits 0-1 the endpoint, bit 2 an error status, bits 3-5 the
// Content-Type, bit 6 chunked transfer; byte 1 the chunk size; the rest is the body. The reader
// must accept only an exact "application/json" reply and leave every field zero-terminated.
// Built with KESTRO_FUZZ_SEED_WRITER it writes the JSON replies of every endpoint as seeds.
#include "FuzzSeeds.h"
#include "ReplyReader.h"
#include "ReplySeeds.h"

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef KESTRO_FUZZ_SEED_WRITER
namespace
{
int g_socket = -1;  // curl's end of the pair for the transfer under way

curl_socket_t OpenSocket(void*, curlsocktype, curl_sockaddr*) { return g_socket; }
int SocketReady(void*, curl_socket_t, curlsocktype) { return CURL_SOCKOPT_ALREADY_CONNECTED; }
int CloseSocket(void*, curl_socket_t socket)
{
    if (socket == g_socket)
        g_socket = -1;
    return close(socket);
}

std::string Reply(const uint8_t* data, size_t size)
{
    static const char* const kTypes[] = {"application/json", "APPLICATION/JSON", "application/json; charset=utf-8",
                                         "text/html", "application/jsonx", "", "json", nullptr};
    const uint8_t selector = data[0];
    const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string reply = (selector & 4) ? "HTTP/1.1 400 Bad Request\r\n" : "HTTP/1.1 200 OK\r\n";
    if (const char* type = kTypes[(selector >> 3) & 7])
        reply += std::string("Content-Type: ") + type + "\r\n";
    if (selector & 64)
    {
        reply += "Transfer-Encoding: chunked\r\n\r\n";
        const size_t chunk = data[1] ? data[1] : 1;
        for (size_t at = 0; at < body.size(); at += chunk)
        {
            const std::string piece = body.substr(at, chunk);
            char length[32];
            std::snprintf(length, sizeof(length), "%zx\r\n", piece.size());
            reply += length + piece + "\r\n";
        }
        reply += "0\r\n\r\n";
    }
    else
    {
        reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    return reply;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (32u << 10))  // the whole reply must fit the socket's buffer
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        std::abort();
    const std::string reply = Reply(data, size);
    if (write(pair[1], reply.data(), reply.size()) != ssize_t(reply.size()))
        std::abort();
    shutdown(pair[1], SHUT_WR);
    g_socket = pair[0];

    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:9/reply");
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, SocketReady);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 2000L);
    ovp::ReplyReader* reader = ovp::CreateReplyReader(easy, data[0] & 3);
    if (reader)
    {
        curl_easy_perform(easy);
        if (reader->failure == ovp::ReplyReader::kFine && reader->started)
            for (int i = 0; i < ovp::ReplyParser::kFieldCount; ++i)
            {
                ovp_span field = reader->parser.Field(i);
                if (field.data && field.data[field.length] != 0)
                    __builtin_trap();
            }
        const uint8_t type = (data[0] >> 3) & 7;
        if (reader->started && type != 0 && type != 1)
            __builtin_trap();  // a reply of another type reached the parser
        ovp::ReleaseReplyReader(reader);
    }
    curl_easy_cleanup(easy);
    if (g_socket >= 0)
        close(g_socket);
    g_socket = -1;
    close(pair[1]);
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::vector<std::vector<uint8_t>> seeds;
    uint8_t variant = 0;
    for (const auto& [selector, body] : ReplySeeds::Bodies())
    {
        // Plain and chunked replies, and now and then another Content-Type.
        const uint8_t type = (variant % 3 == 2) ? uint8_t(3 << 3) : uint8_t((variant & 1) << 3);
        seeds.push_back({uint8_t(selector | type | ((variant & 2) ? 64 : 0)), 7});
        seeds.back().insert(seeds.back().end(), body.begin(), body.end());
        ++variant;
    }
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif

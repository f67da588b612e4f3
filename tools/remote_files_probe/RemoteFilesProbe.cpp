// kestro_remote_files_probe PROGRAM [ARGS...]: starts the game with KESTRO_REMOTE_FILES=0 (a free
// loopback port), passes its log through to standard error, and at every park hour's network line
// reads each /park/ file over 9P2000. A file must hold its area's last line logged before the
// read was answered; the client's own remote_address must be its socket's address. Its own lines
// start "[RemoteFilesProbe]". Exit: the program's status, else 3 when a check failed.
#include "tests/network/NineServerClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
struct Probe
{
    int log = -1;  // the program's standard error
    int files = -1;
    std::string pending;
    bool logEnded = false;
    // The last line of each area as logged so far, and every area line since the mark.
    std::map<std::string, std::string> last;
    std::multimap<std::string, std::string> sinceMark;
    std::vector<std::string> hourEnds;
    uint16_t port = 0;
    bool portSeen = false;
    bool quitting = false;
    int failures = 0;

    void Say(const std::string& text) { std::fprintf(stderr, "[RemoteFilesProbe] %s\n", text.c_str()); }

    void Line(const std::string& line)
    {
        std::fprintf(stderr, "%s\n", line.c_str());
        static const char kRemote[] = "[BaseGame] Remote files on 127.0.0.1:";
        if (line.rfind(kRemote, 0) == 0)
        {
            port = uint16_t(std::atoi(line.c_str() + sizeof kRemote - 1));
            portSeen = true;
            return;
        }
        // "[Game] Park <world>: <area>: <text>" keyed by the area word.
        static const char kPark[] = "[Game] Park ";
        if (line.rfind(kPark, 0) != 0)
            return;
        const size_t worldEnd = line.find(": ", sizeof kPark - 1);
        if (worldEnd == std::string::npos || line.find(' ', sizeof kPark - 1) < worldEnd)
            return;
        const std::string text = line.substr(worldEnd + 2);
        // The run's end: its last lines come while the files go away.
        if (text.find("park hours passed") != std::string::npos)
            quitting = true;
        const size_t colon = text.find(':');
        if (colon == std::string::npos)
            return;
        const std::string area = text.substr(0, colon);
        last[area] = text;
        sinceMark.emplace(area, text);
        if (area == "network" && !quitting)
            hourEnds.push_back(text);
    }

    // Reads what the program has written; waits up to the time given for something to come.
    void Drain(int timeoutMs)
    {
        pollfd p{log, POLLIN, 0};
        while (!logEnded && ::poll(&p, 1, timeoutMs) == 1)
        {
            char chunk[65536];
            const ssize_t got = ::read(log, chunk, sizeof chunk);
            if (got <= 0)
            {
                logEnded = true;
                break;
            }
            pending.append(chunk, size_t(got));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos)
            {
                Line(pending.substr(0, end));
                pending.erase(0, end + 1);
            }
            timeoutMs = 0;
        }
    }

    // Sends one request and waits for its answer while the program's log keeps being read (a
    // full pipe would stop the frame that answers).
    NineAnswer Exchange(uint8_t type, const NineBytes& body, uint16_t tag = 1)
    {
        const std::vector<uint8_t> message = body.Message(type, tag);
        if (::send(files, message.data(), message.size(), MSG_NOSIGNAL) != ssize_t(message.size()))
            return NineAnswer{true};
        for (int waited = 0; waited < 60000; waited += 10)
        {
            pollfd p{files, POLLIN, 0};
            if (::poll(&p, 1, 0) == 1)
                return NineReadAnswer(files);
            Drain(10);
            if (logEnded)
            {
                pollfd q{files, POLLIN, 0};
                if (::poll(&q, 1, 1000) == 1)
                    return NineReadAnswer(files);
                return NineAnswer{true};
            }
        }
        return NineAnswer{true};
    }

    std::string ReadFile(const std::vector<std::string>& path, bool* ok)
    {
        NineBytes walk;
        walk.U32(1).U32(2).U16(uint16_t(path.size()));
        for (const std::string& name : path)
            walk.Str(name);
        *ok = false;
        NineAnswer walked = Exchange(110, walk);
        if (walked.type != 111 || walked.U16() != path.size())
            return "";
        NineAnswer opened = Exchange(112, NineBytes().U32(2).U8(0));
        NineAnswer read = Exchange(116, NineBytes().U32(2).U64(0).U32(4096));
        Exchange(120, NineBytes().U32(2));
        if (opened.type != 113 || read.type != 117)
            return "";
        *ok = true;
        return std::string(read.body.begin() + 4, read.body.end());
    }

    std::vector<std::string> List(const std::vector<std::string>& path)
    {
        std::vector<std::string> names;
        bool ok = false;
        const std::string listing = ReadFile(path, &ok);
        NineAnswer stats;
        stats.body.assign(listing.begin(), listing.end());
        while (ok && stats.at + 2 <= stats.body.size())
        {
            const uint32_t start = stats.at;
            const uint16_t size = stats.U16();
            stats.at = start + 2 + 39;
            names.push_back(stats.Str());
            stats.at = start + 2 + size;
        }
        return names;
    }

    bool Connect()
    {
        files = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(files, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        return Exchange(100, NineBytes().U32(8192).Str("9P2000"), 0xFFFF).type == 101 &&
               Exchange(104, NineBytes().U32(1).U32(0xFFFFFFFF).Str("probe").Str("")).type == 105;
    }

    void CheckOwnAddress()
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(files, reinterpret_cast<sockaddr*>(&local), &length);
        char host[32];
        ::inet_ntop(AF_INET, &local.sin_addr, host, sizeof host);
        const std::string mine = std::string(host) + ":" + std::to_string(ntohs(local.sin_port)) + "\n";
        for (const std::string& id : List({"connections"}))
        {
            bool ok = false;
            if (ReadFile({"connections", id, "remote_address"}, &ok) == mine && ok)
            {
                Say("remote_address of connection " + id + " is this client's, " + mine.substr(0, mine.size() - 1));
                return;
            }
        }
        ++failures;
        Say("no connection shows this client's address " + mine);
    }

    // One hour's round: every /park/ file against the lines logged before its answer. A round
    // that the run's end cut short (reads failed once the quit began) is not counted.
    bool CheckParkFiles(size_t hour)
    {
        int failed = 0;
        bool unread = false;
        std::map<std::string, std::string> before = last;
        sinceMark.clear();
        const std::vector<std::string> names = List({"park"});
        size_t equal = 0;
        for (const std::string& name : names)
        {
            bool ok = false;
            std::string read = ReadFile({"park", name}, &ok);
            if (ok && !read.empty() && read.back() == '\n')
                read.pop_back();
            bool match = ok && before.count(name) && before[name] == read;
            auto range = sinceMark.equal_range(name);
            for (auto it = range.first; !match && it != range.second; ++it)
                match = it->second == read;
            if (match)
                ++equal;
            else if (!ok)
                unread = true;
            else
            {
                ++failed;
                Say("/park/" + name + " holds \"" + read + "\", logged \"" + before[name] + "\"");
            }
            before = last;  // a later file may be compared with lines logged meanwhile
            sinceMark.clear();
        }
        if ((unread || names.empty()) && quitting)
        {
            Say("hour " + std::to_string(hour) + ": the run ended during the reads");
            failures += failed;
            return false;
        }
        Say("hour " + std::to_string(hour) + ": " + std::to_string(equal) + " of " + std::to_string(names.size()) +
            " park files equal to the park's last lines");
        failures += failed + (unread || names.empty() ? 1 : 0);
        return true;
    }
};
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: kestro_remote_files_probe PROGRAM [ARGS...]\n");
        return 2;
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return 2;
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(pipeEnds[1], 2);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        ::setenv("KESTRO_REMOTE_FILES", "0", 0);
        ::execv(argv[1], argv + 1);
        std::perror("execv");
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    Probe probe;
    probe.log = pipeEnds[0];
    bool connected = false;
    size_t rounds = 0;
    size_t hoursChecked = 0;
    while (!probe.logEnded)
    {
        probe.Drain(1000);
        if (probe.portSeen && !connected)
        {
            connected = probe.Connect();
            if (!connected)
            {
                ++probe.failures;
                probe.Say("cannot reach the remote files on port " + std::to_string(probe.port));
                probe.portSeen = false;
            }
            else
                probe.CheckOwnAddress();
        }
        // Each network line ends an hour's lines.
        while (connected && hoursChecked < probe.hourEnds.size())
            if (probe.CheckParkFiles(++hoursChecked))
                ++rounds;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (rounds == 0)
        ++probe.failures;
    probe.Say("rounds " + std::to_string(rounds) + ", failures " + std::to_string(probe.failures));
    if (code != 0)
        return code;
    return probe.failures ? 3 : 0;
}

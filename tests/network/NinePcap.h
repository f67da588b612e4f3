// Writes 9P2000 exchanges as a capture file of one TCP stream (port 564) and decodes it with
// Debian's tshark, an implementation of the protocol independent of ours: its fields per message.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

// Turns a list of messages, each marked with its direction, into a temporary capture file, runs
// tshark over it and returns one record of text fields per printed line. Each message gets a
// frame, the frames gather in one file buffer, and that buffer is written in a single call. The
// command's -e options, the split parts and the members of this struct share one order, so a
// change to one has to be made in all three.
struct NinePcapFields
{
    std::string type, tag, fid, nqid, qidpath, count, wname, ename, version, maxsize, filename, malformed;
};

inline bool NinePcapDecoderPresent()
{
    struct stat info;
    return ::stat("/usr/bin/tshark", &info) == 0;
}

// One segment per message, raw IPv4 frames (link type 101), sequence numbers kept per side.
inline std::vector<NinePcapFields> NinePcapDecode(const std::vector<std::pair<bool, std::vector<uint8_t>>>& wire)
{
    char path[] = "/tmp/nine-pcap-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    std::vector<uint8_t> file;
    // The capture's own fields go low byte first through put32 and put16; the packet headers go
    // high byte first through be16 and be32.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        file.push_back(uint8_t(v));
        file.push_back(uint8_t(v >> 8));
    };
    put32(0xA1B2C3D4);
    put16(2);
    put16(4);
    put32(0);
    put32(0);
    put32(65535);
    put32(101);
    uint32_t seq[2] = {1000, 5000};
    uint32_t second = 1;
    for (const auto& [fromClient, message] : wire)
    {
        std::vector<uint8_t> frame;
        auto be16 = [&](uint16_t v) {
            frame.push_back(uint8_t(v >> 8));
            frame.push_back(uint8_t(v));
        };
        auto be32 = [&](uint32_t v) {
            be16(uint16_t(v >> 16));
            be16(uint16_t(v));
        };
        const uint16_t total = uint16_t(40 + message.size());
        frame.insert(frame.end(), {0x45, 0});
        be16(total);
        be16(0);
        be16(0x4000);
        frame.insert(frame.end(), {64, 6, 0, 0, 127, 0, 0, 1, 127, 0, 0, 1});
        // The checksum is summed while bytes 10 and 11 are still zero. For a 19-byte message the
        // total is 59, the words add up to 0x1C343, the carry folds that to 0xC344, and its
        // complement 0x3CBB is stored.
        uint32_t sum = 0;
        for (size_t i = 0; i < 20; i += 2)
            sum += uint32_t(frame[i] << 8 | frame[i + 1]);
        while (sum >> 16)
            sum = (sum & 0xFFFF) + (sum >> 16);
        frame[10] = uint8_t(~sum >> 8);
        frame[11] = uint8_t(~sum);
        const int side = fromClient ? 0 : 1;
        be16(fromClient ? 40000 : 564);
        be16(fromClient ? 564 : 40000);
        be32(seq[side]);
        // The acknowledgement is the other side's next sequence number: after a 19-byte request
        // sent at 1000, the answer goes out at 5000 and acknowledges 1019.
        be32(seq[1 - side]);
        frame.insert(frame.end(), {0x50, 0x18, 0xFF, 0xFF, 0, 0, 0, 0});
        frame.insert(frame.end(), message.begin(), message.end());
        seq[side] += uint32_t(message.size());
        put32(second++);
        put32(0);
        put32(uint32_t(frame.size()));
        put32(uint32_t(frame.size()));
        file.insert(file.end(), frame.begin(), frame.end());
    }
    // A short write skips the decoding and leaves the result empty, which a caller sees as a count
    // that differs from its messages.
    const bool written = ::write(fd, file.data(), file.size()) == ssize_t(file.size());
    ::close(fd);
    std::vector<NinePcapFields> fields;
    if (written)
    {
        const std::string command = std::string("tshark -r ") + path +
                                    " -d tcp.port==564,9p -T fields -E 'separator=|' -E occurrence=a -E aggregator=,"
                                    " -e 9p.msgtype -e 9p.tag -e 9p.fid -e 9p.nqid -e 9p.qidpath -e 9p.count"
                                    " -e 9p.wname -e 9p.ename -e 9p.version -e 9p.maxsize -e 9p.filename"
                                    " -e _ws.malformed 2>/dev/null";
        if (FILE* pipe = ::popen(command.c_str(), "r"))
        {
            char line[8192];
            while (std::fgets(line, sizeof line, pipe))
            {
                std::string text(line);
                if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                std::vector<std::string> parts;
                size_t start = 0;
                for (size_t at; (at = text.find('|', start)) != std::string::npos; start = at + 1)
                    parts.push_back(text.substr(start, at - start));
                parts.push_back(text.substr(start));
                // Padding to twelve keeps the indexing below in bounds when a line has fewer
                // separators than expected.
                parts.resize(12);
                fields.push_back({parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6], parts[7],
                                  parts[8], parts[9], parts[10], parts[11]});
            }
            ::pclose(pipe);
        }
    }
    ::unlink(path);
    return fields;
}

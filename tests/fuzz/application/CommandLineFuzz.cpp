// Reads arbitrary bytes as the program's arguments and its "commandline.txt": the bytes before
// the first zero byte are the arguments (one per line, as the program entry stores them), the
// rest is the file, read by the engine start-up's reader and split by the command-line store.
// Whatever is stored must lie inside the store's text, and the options that steer the process
// must read back sanely. Built with KESTRO_FUZZ_SEED_WRITER it writes argument sets as seeds.
#include "FuzzFiles.h"
#include "FuzzSeeds.h"
#include "application/EngineCore.h"
#include "kestro/src/core/startup/CommandLine.h"
#include "kestro/src/core/startup/TaskThreadPlan.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifndef KESTRO_FUZZ_SEED_WRITER
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzStartFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t argumentBytes = zero ? size_t(zero - data) : size;
    std::vector<std::string> arguments{"QLM.final"};
    std::string current;
    for (size_t i = 0; i < argumentBytes; ++i)
    {
        if (data[i] == '\n')
        {
            arguments.push_back(current);
            current.clear();
        }
        else
        {
            current.push_back(char(data[i]));
        }
    }
    arguments.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());

    CommandLine::Reset();
    CommandLine::StoreArguments(int(argv.size()), argv.data());
    const uint8_t* file = zero ? zero + 1 : data + size;
    FuzzWriteNative(FuzzStartFiles() + "/commandline.txt", file, size_t(data + size - file));
    EngineCore::ReadCommandLineFile();

    if (CommandLine::Count() > CommandLine::kMaxEntries || CommandLine::Used() > CommandLine::kTextSize)
        __builtin_trap();
    const char* const* entries = CommandLine::Entries();
    for (uint32_t i = 0; i < CommandLine::Count(); ++i)
    {
        const size_t length = std::strlen(entries[i]);
        if (i > 0 && entries[i] <= entries[i - 1])
            __builtin_trap();
        fStringA copy(entries[i]);  // as the game copies its arguments
        if (copy.Length() != length)
            __builtin_trap();
    }
    const TaskThreadPlan plan = ComputeTaskThreadPlan(8);
    if (plan.processors == 0 || plan.processors > 8 || plan.workers > plan.processors)
        __builtin_trap();
    CommandLine::Find("-maxworkers");
    return 0;
}
#else
int FuzzWriteSeedCorpus(int argc, char** argv)
{
    if (argc < 2)
        return 1;
    // Arguments, a zero byte, then the file as an editor would save it.
    const std::string sets[][2] = {
        {"-maxworkers\n3", "-singlethreaded\n"},
        {"", "-noninteractive -maxworkers 1\r\n-windowed\t-width 1280\n"},
        {"-waitfordebugger\n-NONINTERACTIVE", "-maxworkers"},
        {"-singlethreaded", std::string(5000, 'x') + " -short"},
    };
    std::vector<std::vector<uint8_t>> seeds;
    for (const auto& set : sets)
    {
        std::vector<uint8_t> seed = FuzzBytes(set[0]);
        seed.push_back(0);
        seed.insert(seed.end(), set[1].begin(), set[1].end());
        seeds.push_back(seed);
    }
    std::string many;
    for (int i = 0; i < 200; ++i)
        many += "-option" + std::to_string(i) + " ";
    seeds.push_back(FuzzBytes(std::string(1, '\0') + many));
    return FuzzWriteSeeds(argv[1], seeds);
}
#endif

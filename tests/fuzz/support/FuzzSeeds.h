// Seed corpus output of the fuzz targets' seed writers: every seed is one file in the folder the
// build names on the command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Every fuzz target defines its seed writer: it writes the target's seed corpus into the folder
// named by its last argument and returns a program's exit status (FuzzMain.cpp runs it when the
// target is started with kFuzzWriteSeedsOption first).
int FuzzWriteSeedCorpus(int argc, char** argv);
constexpr const char* kFuzzWriteSeedsOption = "--write-seeds";

inline bool FuzzWriteFile(const std::string& path, const void* bytes, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool wrote = size == 0 || std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && wrote;
}

// Writes seed0, seed1, ... into `folder`; the exit status of a seed writer's main.
inline int FuzzWriteSeeds(const char* folder, const std::vector<std::vector<uint8_t>>& seeds)
{
    for (size_t i = 0; i < seeds.size(); ++i)
        if (!FuzzWriteFile(std::string(folder) + "/seed" + std::to_string(i), seeds[i].data(), seeds[i].size()))
            return 1;
    return seeds.empty() ? 1 : 0;
}

inline std::vector<uint8_t> FuzzBytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Plain texts the compressed-stream seeds are made from: empty, tiny, repetitive, and one larger
// than the targets' 64 KiB output pieces, half text and half incompressible bytes.
inline std::vector<std::string> FuzzSampleTexts()
{
    std::vector<std::string> texts{"", "a", "kestro park kestro park kestro park", "0123456789abcdefghij"};
    std::string large;
    uint32_t state = 12345;
    while (large.size() < (80u << 10))
    {
        large += "ride queue " + std::to_string(large.size()) + "\n";
        for (int i = 0; i < 16; ++i)
        {
            state = state * 1103515245u + 12345u;
            large.push_back(char(state >> 24));
        }
    }
    texts.push_back(large);
    return texts;
}

// Writes the seed corpus of fuzz_platform_reply into the folder given as the argument.
#include <stdio.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    struct Seed {
        unsigned char selector;
        const char* body;
    } seeds[] = {
        {1, "{\"authToken\":\"AT1\",\"registeredName\":\"Zed\"}"},
        {1, "{\"outer\":{\"authToken\":\"N\"},\"list\":[{\"authToken\":\"A\"}],\"authToken\":\"AT2\"}"},
        {2, "{\"encCode\":\"E1\",\"dbgPlainCode\":\"4711\"}"},
        {3, "{\"machineToken\":\"MT1/+\"}"},
        {5, "{\"errorCode\":265,\"message\":\"invalid credentials\"}"},
        {6, "{\"errorCode\":99999999999,\"message\":\"x\"}"},
        {1, "{\"authToken\":\"trunc"},
    };
    int index = 0;
    for (const Seed& seed : seeds) {
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(index++);
        FILE* file = fopen(path.c_str(), "wb");
        if (!file)
            return 1;
        unsigned char header[2] = {seed.selector, 5};
        fwrite(header, 1, 2, file);
        fputs(seed.body, file);
        fclose(file);
    }
    return 0;
}

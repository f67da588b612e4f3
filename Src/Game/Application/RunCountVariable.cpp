// The counts the program's runs take from the environment.
#include "Src/Game/Application/RunCountVariable.h"

#include <cerrno>
#include <cstdlib>

uint64_t ReadRunCountVariable(const char* name, uint64_t limit)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return 0;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || text[0] == '-' || n > limit)
        return 0;
    return n;
}

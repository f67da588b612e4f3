// The counts the program's runs take from the environment, and their start-up check.
#include "Src/Game/Application/RunCountVariable.h"

#include "Src/Game/GameLog.h"

#include <cerrno>
#include <cstdlib>

RunCountVariable ReadRunCountVariable(const char* name, uint64_t limit)
{
    RunCountVariable count;
    const char* text = std::getenv(name);
    if (!text || !*text)
        return count;
    // Digits only: strtoull would take a sign, leading blanks and a negative number's wrap.
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
        {
            count.valid = false;
            return count;
        }
    errno = 0;
    const unsigned long long n = std::strtoull(text, nullptr, 10);
    if (errno != 0 || n > limit)
    {
        count.valid = false;
        return count;
    }
    count.value = n;
    return count;
}

bool CheckRunCountVariable(const char* name, uint64_t limit)
{
    if (ReadRunCountVariable(name, limit).valid)
        return true;
    fLogError(g_logGame, "Game", "%s=%s refused: expected a whole number from 0 (no such run) to %llu", name,
              std::getenv(name), static_cast<unsigned long long>(limit));
    return false;
}

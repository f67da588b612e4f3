// Word lists for parser tests.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <initializer_list>

// Turns a braced list of C strings into an fArray of fStringA, in the order given.
inline fArray<fStringA> TestWords(std::initializer_list<const char*> words)
{
    fArray<fStringA> out;
    for (const char* w : words)
        out.PushBack(fStringA(w));
    return out;
}

// The translation unit the libraries' and tools' precompiled header is built with (by a library
// for position-independent code and by a program for position-independent executables); it does
// nothing. The program's flavour needs a main to link.
#include "cmake/pch/StdPch.h"

int main()
{
    return 0;
}

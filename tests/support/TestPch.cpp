// The program the test programs' precompiled header is built with (an executable, for the flags of
// the test executables that reuse it); it does nothing.
#include "tests/support/TestPch.h"

int main()
{
    return 0;
}

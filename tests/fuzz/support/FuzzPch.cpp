// The program the fuzz targets' precompiled header is built with (with their flags, the fuzzer's
// coverage hooks among them); it does nothing.
#include "tests/fuzz/support/FuzzPch.h"

int main()
{
    return 0;
}

// The program the benchmarks' precompiled header is built with (with their flags); it does nothing.
#include "bench/common/BenchPch.h"

int main()
{
    return 0;
}

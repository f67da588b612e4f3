// The precompiled header of the benchmark programs: the harness's standard headers, in the order
// common/PairedRatio.h includes them. Only sources that open with PairedRatio.h take it
// (kestro_add_bench): they see the same declarations in the same order and compile to the same
// code. Anything more here (Google Benchmark) or another first include changes which functions
// g++ inlines, the timed code among them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

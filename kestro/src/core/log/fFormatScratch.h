// Allocation-free formatting into the calling thread's 16 KB scratch buffer.
// The returned text stays valid until the same thread calls fFormatScratch again.
#pragma once

// printf-style; cut at 16383 characters and always terminated.
const char* fFormatScratch(const char* format, ...) __attribute__((format(printf, 1, 2)));

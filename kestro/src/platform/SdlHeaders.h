// SDL2's declarations for the engine's SDL code. SDL's CPU-feature header would otherwise include
// <immintrin.h> and with it every x86 intrinsics header (AVX-512 and all: a third of a second of
// each compile); none of SDL's inline functions that the engine calls needs them.
#pragma once

#ifndef SDL_DISABLE_IMMINTRIN_H
#define SDL_DISABLE_IMMINTRIN_H 1
#endif
#include <SDL2/SDL.h>

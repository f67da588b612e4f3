// SDL2 input back end (KESTRO_WINDOW=sdl): chosen beside the SDL2 window back end.
#include "kestro/src/platform/PlatformInput.h"

PlatformInputBackend* fChooseSdlInputBackend()
{
    return nullptr;
}

// The --svg mode of qlm_terrain_dump: a focus flight over a small terrain drawn from above.
#pragma once

#include <cstdint>

// Writes the SVG and prints what the flight asked for; 0 on success, 1 when a check fails.
int WriteLodSvg(const char* path, uint32_t frames);

// fNetBuffer: one piece of a gathered send; an array of them describes one message in order.
#pragma once

#include <cstdint>

struct fNetBuffer
{
    uint32_t length;
    const uint8_t* data;
};
static_assert(sizeof(fNetBuffer) == 16, "a gathered-send piece is {length, pointer}");

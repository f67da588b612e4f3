// The park's frame trace, written when QLM_FRAME_TRACE names a file: one line per active park
// frame of the state that a run on any worker count, on a busy or a quiet machine, must repeat
// exactly (the park clock, the crowd's particles, the locomotion's animation calls, the trains, the
// costumed characters' walks, the shared random word), floats in hexadecimal so that equal lines
// mean equal bits. Two runs' traces first differ at the frame where their parks parted.
#pragma once

#include <cstdint>
#include <cstdio>

class GameWorld;

class ParkFrameTrace
{
public:
    // The file named by QLM_FRAME_TRACE; null when it is not set.
    static const char* RequestedPath();

    explicit ParkFrameTrace(const char* path);
    ~ParkFrameTrace();
    ParkFrameTrace(const ParkFrameTrace&) = delete;
    ParkFrameTrace& operator=(const ParkFrameTrace&) = delete;

    // Once per active park frame, before the frame's tasks, from the main thread: the state the
    // frames before it left. The file is made at the first call; one that cannot be made is one
    // warning and no trace.
    void Write(GameWorld& park, uint32_t frame);

private:
    char* m_path = nullptr;
    std::FILE* m_file = nullptr;
    bool m_opened = false;
};

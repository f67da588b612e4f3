// The park log's area lines: each game area (terrain, paths, scenery, guests, crowd, rides,
// trains, render) writes one line of its own beside the park line, at the park's first active
// frame, once per park hour and as the program quits. The game world keeps the list; the
// application only walks it. An area registers while its world is set up and unregisters before
// it goes; lines are written on the main thread between frames, so no lock is needed.
#pragma once

class fStringA;
class GameWorld;

class ParkAreaLog
{
public:
    virtual ~ParkAreaLog() = default;
    // The area's line without its trailing newline, starting with the area's name and a colon
    // ("crowd: goal groups 1, ..."); an area with nothing to say this time leaves it empty.
    virtual void WriteParkLine(const GameWorld& world, fStringA& line) const = 0;
};

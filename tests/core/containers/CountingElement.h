// Test element that counts its constructions, copies, moves and destructions, and checks that
// no live instance is destroyed twice or read after destruction.
#pragma once

#include <cstdint>
#include <functional>

struct Counting
{
    struct Stats
    {
        int64_t defaults = 0, values = 0, copies = 0, moves = 0, copyAssigns = 0, moveAssigns = 0, destroys = 0;
        // Assignments are left out because they neither start nor end an instance: 4 values and 10
        // moves less 10 destroys leave 4.
        int64_t Live() const { return defaults + values + copies + moves - destroys; }
    };
    static Stats& S()
    {
        static Stats s;
        return s;
    }
    // Clears the counts, not the instances: objects alive at this point later add destroys without
    // a matching construction, so Live() can go below zero.
    static void Reset() { S() = Stats(); }

    static constexpr uint32_t kAlive = 0xA11FE;
    int64_t value = 0;
    uint32_t alive = kAlive;

    Counting() { ++S().defaults; }
    Counting(int64_t v) : value(v) { ++S().values; }
    Counting(const Counting& o) : value(o.Check().value) { ++S().copies; }
    // The source stays alive and keeps its value, so a moved-from element still has to be
    // destroyed, and that destruction is counted.
    Counting(Counting&& o) noexcept : value(o.Check().value) { ++S().moves; }
    Counting& operator=(const Counting& o)
    {
        Check();
        value = o.Check().value;
        ++S().copyAssigns;
        return *this;
    }
    Counting& operator=(Counting&& o) noexcept
    {
        Check();
        value = o.Check().value;
        ++S().moveAssigns;
        return *this;
    }
    ~Counting()
    {
        Check();
        alive = 0xDEAD;
        ++S().destroys;
    }
    const Counting& Check() const
    {
        // Stops the process at the bad access itself, where a count would show the error only
        // later.
        if (alive != kAlive)
            __builtin_trap();
        return *this;
    }
    bool operator==(const Counting& o) const { return value == o.value; }
    bool operator<(const Counting& o) const { return value < o.value; }
};

template <>
struct std::hash<Counting>
{
    size_t operator()(const Counting& c) const { return std::hash<int64_t>()(c.value); }
};

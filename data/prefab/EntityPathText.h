// The steps of an entity path: separators '/' and '\', "." (stay), ".." (up), names. A "." or ".."
// followed by anything but a separator or the end is no step at all.
#pragma once

namespace Prefabs
{
enum class EntityPathStep
{
    Separator,  // one character
    Stay,       // "."
    Up,         // ".."
    Invalid,
    Name,
};

inline bool IsEntityPathSeparator(char c)
{
    return c == '/' || c == '\\';
}

inline bool EndsEntityPathComponent(char c)
{
    return c == 0 || IsEntityPathSeparator(c);
}

// The step at p (not at the end); length receives the characters it takes, 0 for a name.
inline EntityPathStep NextEntityPathStep(const char* p, int* length)
{
    *length = 1;
    if (IsEntityPathSeparator(*p))
        return EntityPathStep::Separator;
    if (p[0] != '.')
    {
        *length = 0;
        return EntityPathStep::Name;
    }
    if (EndsEntityPathComponent(p[1]))
        return EntityPathStep::Stay;
    *length = 2;
    if (p[1] == '.' && EndsEntityPathComponent(p[2]))
        return EntityPathStep::Up;
    return EntityPathStep::Invalid;
}
} // namespace Prefabs

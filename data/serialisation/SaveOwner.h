// The object a world was created for, as its saves see it: handed to every writer and reader of
// the world's save so that values restored without their context can ask it.
#pragma once

#include <cstdint>

namespace Serialisation
{
class SaveOwner
{
public:
    // The parameter of a string token that was saved without one.
    virtual uint32_t GetStringTokenParameter() const = 0;

protected:
    ~SaveOwner() = default;
};
} // namespace Serialisation

// Entity lists as the component managers take them.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"

#include <initializer_list>

namespace TrainTest
{
inline fLiteArray<EntityID> Ids(std::initializer_list<EntityID> ids)
{
    fLiteArray<EntityID> out;
    for (EntityID e : ids)
        out.PushBack(e);
    return out;
}
} // namespace TrainTest

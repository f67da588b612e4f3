// Resource objects of plain data resources.
#include "kestro/src/core/resource/DataResourceTypeDesc.h"

#include <new>

ResourceObject* DataResourceTypeDesc::CreateResource(void* data)
{
    return new (std::nothrow) DataResourceObject(data);
}

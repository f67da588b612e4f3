// The process-wide engine start description.
#include "application/EngineStartDesc.h"

EngineStartDesc& fEngineStartDesc()
{
    static EngineStartDesc s_desc;
    return s_desc;
}

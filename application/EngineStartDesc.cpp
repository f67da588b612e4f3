// The process-wide engine start description and mount configuration.
#include "application/EngineStartDesc.h"

// Each accessor returns a reference to a function-local static built on first use, so a write
// through it is seen by later callers.
const char* const EngineStartDesc::kDefaultStartupContentFolders[2] = {"\\ovldata\\GameMain\\Main",
                                                                      "\\ovldata\\GameMain\\Localised\\Sku"};

EngineStartDesc& fEngineStartDesc()
{
    static EngineStartDesc s_desc;
    return s_desc;
}

fFileSystemConfig*& fEngineMountConfig()
{
    static fFileSystemConfig* s_config = nullptr;
    return s_config;
}

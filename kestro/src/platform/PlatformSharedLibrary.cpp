// dlopen/dlsym with the first error kept. Libraries opened here are never closed: their functions
// sit in tables that live as long as the process.
#include "kestro/src/platform/PlatformSharedLibrary.h"

#include <cstdio>
#include <dlfcn.h>

void PlatformSharedLibraryLoad::NoteFailure()
{
    const char* why = dlerror();
    if (!m_failure[0])
        std::snprintf(m_failure, sizeof(m_failure), "%s", why ? why : "unknown dynamic loader error");
}

void* PlatformSharedLibraryLoad::Open(const char* soname)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        NoteFailure();
    return handle;
}

void* PlatformSharedLibraryLoad::Symbol(void* handle, const char* name)
{
    if (!handle)
        return nullptr;
    void* p = dlsym(handle, name);
    if (!p)
        NoteFailure();
    return p;
}

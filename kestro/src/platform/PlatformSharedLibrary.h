// Opening a shared library on first use and binding its functions by name: the first loader
// error is kept, so the caller can log why the library's back end is unavailable.
#pragma once

class PlatformSharedLibraryLoad
{
public:
    // dlopen with RTLD_NOW | RTLD_LOCAL; null (and the reason noted) when it fails.
    void* Open(const char* soname);
    // The function's address; null (and the reason noted) when it is missing. A null handle gives
    // null and notes nothing more: its Open already did.
    void* Symbol(void* handle, const char* name);
    template <class F>
    void Bind(void* handle, const char* name, F* slot)
    {
        *slot = reinterpret_cast<F>(Symbol(handle, name));
    }

    bool Ok() const { return !m_failure[0]; }
    // The first failure; empty when everything was found.
    const char* Failure() const { return m_failure; }

private:
    void NoteFailure();
    char m_failure[256] = {};
};

// A function table and the load that filled it; a loader's `Get` keeps one in a static made on
// first use and hands out the table only when every function was found.
template <class Api>
struct PlatformLoadedLibrary
{
    Api api;
    PlatformSharedLibraryLoad load;

    // The table, or null with the reason in *failure (when given).
    const Api* Table(const char** failure) const
    {
        if (failure)
            *failure = load.Failure();
        return load.Ok() ? &api : nullptr;
    }
};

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

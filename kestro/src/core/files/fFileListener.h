// Observers of the file layer: while the registry exists every registered listener hears, in
// registration order, of opens, failed opens, closes, direct reads and existence tests.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fFile;

class fFileListener
{
public:
    virtual ~fFileListener() = default;
    virtual void OnOpenFailed(fFile* file) {}
    virtual void OnOpened(fFile* file) {}
    virtual void OnClosed(fFile* file) {}
    virtual void OnRead(fFile* file, const void* buffer, int64_t bytes) {}
    virtual void OnExistenceTested(const fStringA& path, bool exists) {}

    // The registry is use-counted: created by the first Start, destroyed by the last Stop.
    static void StartRegistry();
    static void StopRegistry();
    // False when the registry does not exist (or memory is out).
    static bool Register(fFileListener* listener);
    static void Unregister(fFileListener* listener);

    static void RaiseOpenFailed(fFile* file);
    static void RaiseOpened(fFile* file);
    static void RaiseClosed(fFile* file);
    static void RaiseRead(fFile* file, const void* buffer, int64_t bytes);
    static void RaiseExistenceTested(const fStringA& path, bool exists);
};

// The save system's records of running operations and of users, shared by its source files.
#pragma once

#include "data/save/SaveSystem.h"

struct SaveSystem::Operation
{
    Operation* next = nullptr;
    Operation* previous = nullptr;
    int32_t id = 0;
    int32_t state = Running;
    int32_t error = None;
    bool issued = false;
    int64_t totalBytes = 0;
    Request request;
    fSharedHandle<SaveDeviceOp> deviceOp;
    fSharedHandle<SaveBufferMap> buffers;
};

struct SaveSystem::User
{
    SaveUserRef user;
    fArray<fSharedHandle<SaveDevice>> devices;
    bool disabled = false;
    fTreeMap<int32_t, AutosaveEntry*> autosaves;

    ~User()
    {
        for (auto it = autosaves.begin(); it != autosaves.end(); ++it)
            delete it->value;
    }
    // By address and serial: a descriptor's device may have gone and its address been reused.
    bool Owns(const SaveDevice* device, uint64_t serial) const
    {
        for (const fSharedHandle<SaveDevice>& d : devices)
            if (d.Get() == device && d->Serial() == serial)
                return true;
        return false;
    }
};

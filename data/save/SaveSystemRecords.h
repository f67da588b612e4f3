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
    bool Owns(const SaveDevice* device) const
    {
        for (const fSharedHandle<SaveDevice>& d : devices)
            if (d.Get() == device)
                return true;
        return false;
    }
};

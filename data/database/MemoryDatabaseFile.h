// MemoryDatabaseFile: a database image in memory that is at the same time an SQLite file layer
// registered under the file's own name. A connection opens the image through its own layer; an
// ATTACH of another name is served by the layer registered under that name. Only main database
// files are ever opened, so no journal or temporary file reaches any storage.
#pragma once

#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/files/fMemoryStream.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/threads/fCriticalSection.h"
#include "kestro/src/platform/PlatformSync.h"

#include <sqlite3.h>

#include <cstdint>

class MemoryDatabaseFile final : public fMemoryStream
{
public:
    // Empty and writable: an owned, growable block.
    explicit MemoryDatabaseFile(const fStringA& name);
    // Read-only over the caller's image, read in place (not owned).
    MemoryDatabaseFile(const fStringA& name, const void* image, uint64_t length);
    // Unlinks the files this one opened or was opened by, and unregisters the layer when it is
    // still registered. Two linked files must not be destroyed at once on different threads.
    ~MemoryDatabaseFile() override;

    // Registers the layer unless a layer of the name exists; true when this file's layer is
    // registered afterwards.
    bool RegisterLayer();
    void UnregisterLayer();
    bool IsLayerRegistered() const { return m_registered != 0; }

    const fStringA& Name() const { return m_name; }
    bool IsReadOnly() const { return m_readOnly != 0; }
    sqlite3_vfs* Layer() { return &m_layer; }

    // A path is this file's own when the name after its last separator equals the file's name,
    // whole or cut before its last '.', ignoring case, and the file still answers to its name.
    bool IsOwnPath(const char* path) const;
    // Files opened through this file's layer, and files whose layers opened this one.
    bool HasOpened(const MemoryDatabaseFile* other);
    bool WasOpenedBy(const MemoryDatabaseFile* other);

    // The sqlite3_file every open of an image fills.
    struct OpenFile
    {
        const sqlite3_io_methods* methods;
        MemoryDatabaseFile* served;  // null once the served file is gone
        MemoryDatabaseFile* opener;  // the file whose layer opened another file, else null
        OpenFile* next;              // in the served file's list of opens by other layers
        OpenFile* prev;
    };

private:
    friend struct MemoryDatabaseLayer;
    void FillLayer();

    sqlite3_vfs m_layer;
    fStringA m_name;
    uint8_t m_readOnly = 0;
    uint8_t m_registered = 0;
    uint8_t m_answersToName = 1;
    fCriticalSection m_lockA;  // guards m_opened
    fTreeSet<MemoryDatabaseFile*> m_opened;
    fCriticalSection m_lockB;  // guards m_openers and m_foreignOpens
    fTreeSet<MemoryDatabaseFile*> m_openers;
    OpenFile* m_foreignOpens = nullptr;
    // A writable image may be read by one connection while another writes (an attachment):
    // reads share it, writes and size changes hold it alone. Read-only images never change.
    PlatformRWLock m_imageLock;
};

// fNetRemoteFileServer: the network manager's own file tree over the file server: a read-only
// root with /connections/<id>/ (remote_address, statistics, state) for each transport connection
// and /ctl, whose reads give the help text and whose writes take "disconnect <id>". A game adds
// read-only files of its own through AddFile and answers their reads in ReadFile.
#pragma once

#include "network/f9PServer.h"

#include <cstdint>

class fNetStreamTransport;

class fNetRemoteFileServer : public f9PServer
{
public:
    fNetRemoteFileServer();
    ~fNetRemoteFileServer() override;

    void SetTransport(fNetStreamTransport* transport) { m_transport = transport; }

    // A directory or a read-only file under parent (the root when null); the tree holds it.
    f9PNode* AddDirectory(f9PNode* parent, const char* name);
    f9PNode* AddFile(f9PNode* parent, const char* name, uint64_t tag);

    uint64_t Disconnects() const { return m_disconnects; }

protected:
    // The contents of a file this server did not make itself; false: "File not not found.".
    virtual bool ReadFile(const f9PNode& node, fStringA& text);

    int Attach(f9PRequest* request, uint32_t fid, const char* aname, uint32_t length) override;
    int Read(f9PRequest* request, uint32_t fid, f9PFid* entry, f9PNode* node, uint64_t offset,
             uint32_t count) override;
    int Write(f9PRequest* request, uint32_t fid, f9PFid* entry, f9PNode* node, uint64_t offset,
              const uint8_t* data, uint32_t count) override;
    int Create(f9PRequest* request, uint32_t fid, const char* name, uint32_t length, uint32_t perm,
               uint8_t mode) override;
    int SetLength(f9PRequest* request, uint32_t fid, f9PFid& entry, f9PNode& node, uint64_t oldLength,
                  uint64_t newLength) override;

private:
    bool ConnectionFileText(const f9PNode& node, fStringA& text);

    fNetStreamTransport* m_transport = nullptr;
    f9PNode* m_ctl = nullptr;
    uint64_t m_disconnects = 0;
};

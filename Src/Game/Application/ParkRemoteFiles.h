// ParkRemoteFiles: the game's remote file tree: the network manager's own files and /park/, one
// read-only file per park area holding the area's last park-hour line as it was logged.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"
#include "network/fNetRemoteFileServer.h"

class ParkRemoteFiles : public fNetRemoteFileServer
{
public:
    ParkRemoteFiles();

    // The line of the area its text names ("crowd: ..." is /park/crowd); the file is made on the
    // area's first line. Frame thread only, as every read is.
    void SetParkLine(const fStringA& line);

protected:
    bool ReadFile(const f9PNode& node, fStringA& text) override;

private:
    f9PNode* m_park = nullptr;
    // Indexed by the file's tag minus kFirstTag.
    fArray<fStringA> m_lines;
};

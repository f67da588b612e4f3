// Test doubles of content organisation: a file layer over a fresh temporary folder (the current
// directory), a stand-in archive whose file decides whether it loads and which resources it
// holds, and a fixture that starts and stops the resource system around each test, with the
// stand-in or with the packed archives of the archive writer.
#pragma once

#include "kestro/src/core/files/fFileSystemConfig.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// Writes an archive set at native path (without ".ovl") holding the named resources
// ("symbol:extension"); a failing archive refuses to load. The one place archives are made, so
// that tests can move to archives of the archive writer without other changes.
void WriteTestArchive(const std::string& nativePathWithoutExtension, const std::vector<std::string>& resources,
                      bool failing = false);

// Writes an archive set of the archive writer at native path (without ".ovl") holding "Text"
// resources {symbol, ASCII text}; false (with a test failure) when it could not be written.
bool WriteTextArchive(const std::string& nativePathWithoutExtension,
                      const std::vector<std::pair<std::string, std::string>>& texts);

// The ASCII text of a "Text" resource entry; "<none>" without an entry, "<no data>" without data.
std::string ArchivedText(const ResourceEntry* entry);

// Order of archive opens (archive names as the loader saw them), for all stand-in archives.
std::vector<std::string>& OpenedArchives();

class TestArchive : public ResourceArchive
{
public:
    TestArchive(ResourceArchiveHandle* owner, const fStringA& name, ResourceContext* context, ResourceLoader* loader);
    ~TestArchive() override;

    ResourceEntry* Find(const ResourceSymbolText& symbol, uint32_t extensionHash, uint32_t symbolHash) override;
    bool OpenMain(const fStringA& requestName) override;
    bool OpenPart(uint32_t, const fStringA&) override { return false; }
    bool OpenDebugData() override { return false; }
    ResourceStage* CurrentStage() override { return m_stage; }
    void ActivatePart(uint32_t part) override;
    void DeactivatePart(uint32_t) override {}
    void UnloadPart(uint32_t) override {}
    void FreeDebugData() override {}

    // Reads the archive file; false (and the archive failed) when it is missing or failing.
    bool ReadArchiveFile();

protected:
    void UnloadContent() override;

private:
    void EvictAll();
    ResourceStage* m_stage;
    std::map<std::string, std::unique_ptr<ResourceEntry>> m_entries;  // "symbol:hash"
};

class ContentMountConfig : public fFileSystemConfig
{
public:
    explicit ContentMountConfig(const std::string& native) : m_native(native) {}
    void GetMounts(fArray<fFileMountDesc>& list) override;
    bool GetCurrentDirectory(fFileCurrentDirectory& out) override;

private:
    std::string m_native;
};

class ContentFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Native path below the temporary folder.
    std::string Native(const std::string& relative) const { return m_native + "/" + relative; }
    // The content root's native folder ("win64/ovldata" below the current directory).
    std::string ContentRoot() const { return Native("win64/ovldata"); }
    void MakeDirectory(const std::string& relative);
    // One group archive of a content folder under the content root, e.g. ("Content2", "init").
    void WriteGroup(const std::string& folder, const std::string& group,
                    const std::vector<std::string>& resources = {}, bool failing = false);
    // The same as a packed archive of "Text" resources {symbol, text}.
    void WriteTextGroup(const std::string& folder, const std::string& group,
                        const std::vector<std::pair<std::string, std::string>>& texts);
    // Makes the folders of a group archive and returns its native path without extension.
    std::string GroupPath(const std::string& folder, const std::string& group);
    // The per-frame resource step, a fixed number of frames.
    void RunFrames(int frames = 8);
    // Frames until the loader is idle, for archives whose reads complete on the file threads;
    // a test failure when it never settles.
    void RunFramesUntilIdle();

    // Set before SetUp: the resource system starts with its default archive factory (packed
    // archives) instead of the stand-in.
    bool packedArchives = false;

    std::string m_native;
    ContentMountConfig* m_config = nullptr;
};

// Owns one reference on a new context.
struct TestContext
{
    explicit TestContext(uint32_t slots) : context(new ResourceContext(slots)) {}
    ~TestContext() { Release(context); }
    operator ResourceContext*() const { return context; }
    ResourceContext* operator->() const { return context; }
    ResourceContext* context;
};

// The archive name in a context slot whose providers are archive handles, below "ovldata\"
// ("null" for an empty slot); SlotNames joins the slots before the first empty one.
std::string SlotName(ResourceContext* context, uint32_t slot);
std::string SlotNames(ResourceContext* context);

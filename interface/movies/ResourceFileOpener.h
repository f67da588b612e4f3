// The kit's file opener: a path names a resource that the resource system has already loaded,
// by its base name, and nothing else. Movie files open as in-memory files over a "UIMovieFile"
// resource; ".dds" image names open as an empty placeholder holding the texture and its "_alt"
// twin, which the image side reads. The opener never touches the file system and takes no lock
// of its own (the resource system guards its contexts).
#pragma once

#include "interface/kit/KitFile.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/strings/fStringA.h"

class ResourceContext;

namespace movies
{
class ResourceFileOpener final : public uikit::FileOpener
{
public:
    explicit ResourceFileOpener(ResourceContext* root) : m_root(root) {}

    uikit::File* OpenFile(const char* path, int32_t flags, int32_t mode) override;

    // The text after the last '/' or '\', cut before its last '.'.
    static fStringA BaseName(const char* path);

private:
    ResourceContext* m_root;
};

// The placeholder file of a ".dds" image: it reads as empty; its references keep the pair of
// textures resolved while it lives.
class TexturePairFile final : public uikit::File
{
public:
    TexturePairFile(const char* path, ResourceContext* root, const fStringA& baseName);

    const ResourceReference& MainTexture() const { return m_main; }
    const ResourceReference& AlternativeTexture() const { return m_alternative; }

    const char* FilePath() override { return m_path.CStr(); }
    bool IsValid() override { return m_main.Data() != nullptr; }
    bool IsWritable() override { return false; }
    int32_t Tell() override { return 0; }
    int64_t Tell64() override { return 0; }
    int32_t Length() override { return 0; }
    int64_t Length64() override { return 0; }
    int32_t ErrorCode() override { return m_error; }
    int32_t Write(const void*, int32_t) override { return Fail(uikit::kFileErrorAccess), -1; }
    int32_t Read(void*, int32_t) override { return 0; }
    int32_t Skip(int32_t) override { return 0; }
    int32_t BytesAvailable() override { return 0; }
    bool Flush() override { return Fail(uikit::kFileErrorAccess), false; }
    int32_t Seek(int32_t, int32_t) override { return Fail(uikit::kFileErrorIO), -1; }
    int64_t Seek64(int64_t, int32_t) override { return Fail(uikit::kFileErrorIO), -1; }
    bool ChangeSize(int32_t) override { return Fail(uikit::kFileErrorAccess), false; }
    int32_t CopyFrom(uikit::File*, int32_t) override { return Fail(uikit::kFileErrorAccess), -1; }
    bool Close() override { return true; }

private:
    void Fail(int32_t error) { m_error = error; }

    fStringA m_path;
    ResourceReference m_main;
    ResourceReference m_alternative;
    int32_t m_error = 0;
};
}  // namespace movies

// Debug exports: the resource symbol export (every symbol with its overlay, type, stream, state and
// sizes, textures once with their most detailed stream, and per-stream totals) and empty marker
// files of the console commands. Files go through the engine's file layer.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fTreeMap.h"
#include "kestro/src/core/resource/archive/ResourceExportReport.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ResourceTypeDesc;

// Where the export's lines go.
class ExportSink
{
public:
    virtual void Write(const char* text) = 0;

protected:
    ~ExportSink() = default;
};

// Stream names ordered by strncmp over the longer of the two lengths.
struct ExportStreamLess
{
    bool operator()(const fStringA& a, const fStringA& b) const;
};

// The visitor of the two walks: pass 0 writes every symbol but the textures and records the most
// detailed stream of each texture; pass 1 (textures only) writes that one stream per texture.
class ResourceSymbolExport final : public ResourceReportWriter
{
public:
    ResourceSymbolExport(ExportSink* detail, ResourceTypeDesc* textureType, ResourceTypeDesc* textureStreamType);

    void WriteTypeHeader(ResourceTypeDesc* type, const fArray<fStringA>& columns) override;
    void End() override;
    void WriteRow(ResourceReportRow& row) override;
    void WriteLine(const char* text) override;
    // After each walk.
    void EndPass() { ++m_pass; }
    // "TopLevelOverlay\tCPU\tGPU\n" and one line per stream in ascending order.
    void WriteSummary(ExportSink* summary) const;

    uint32_t Pass() const { return m_pass; }

    struct Totals
    {
        uint64_t gpu = 0;
        uint64_t cpu = 0;
    };

private:
    struct Choice
    {
        uint32_t level = 0;
        uint64_t reference = 0;
    };
    bool IsTexture(const ResourceTypeDesc* type) const;
    // The texture's reference and the key its streams share; a null reference gives key 0.
    void TextureKey(const ResourceReportRow& row, uint64_t& reference, uint64_t& key) const;
    void Export(ResourceReportRow& row);

    ExportSink* m_detail;
    ResourceTypeDesc* m_textureType;
    ResourceTypeDesc* m_textureStreamType;
    uint32_t m_pass = 0;
    fTreeMap<fStringA, Totals, ExportStreamLess> m_totals;
    fHashMap<uint64_t, Choice> m_textures;
};

namespace DebugUtils
{
// Writes the two export files numbered by the export counter, then raises it.
void ExportResourceSymbols();
// Creates (truncating) and closes a file; false when it cannot be created.
bool CreateEmptyFile(const fStringA& path, const char* mode);
// The texture types the export treats specially (set while their types are registered).
void SetTextureTypes(ResourceTypeDesc* texture, ResourceTypeDesc* textureStream);
// Texture mips the texture streaming removed (0 until texture streaming exists).
uint32_t& RemovedTextureMips();
int32_t& ExportCounter();
}  // namespace DebugUtils

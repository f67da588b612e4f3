// The resource symbol export and the console's marker files.
#include "application/DebugUtils.h"

#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"

#include <cinttypes>
#include <cstring>

// Exports the resource symbols by walking the resources twice with one visitor that outlives both
// walks. The first walk writes the rows that are not textures and notes the best stream of a
// texture; the second writes the texture rows that were chosen. Sizes of exported rows gather in
// per-stream totals, written to the summary file at the end. While the texture types are unset,
// textures pass as ordinary rows.
KESTRO_LOG_CHANNEL(g_logDebugUtils, "DebugUtils");

namespace
{
constexpr uint64_t kExportBlock = 64 * 1024;

ResourceTypeDesc* g_exportTextureType = nullptr;
ResourceTypeDesc* g_exportTextureStreamType = nullptr;

class FileSink final : public ExportSink
{
public:
    explicit FileSink(const fStringA& path) : m_file(path, FileOpenWrite | FileOpenCreate, kExportBlock)
    {
        m_open = m_file.Open();
        if (!m_open)
            fLogWarn(g_logDebugUtils, "DebugUtils", "cannot create %s", path.CStr());
    }
    ~FileSink() { m_file.Close(); }
    void Write(const char* text) override
    {
        // After a failed open the text is dropped, so the export's other file is still written.
        if (m_open)
            m_file.Write(text, strlen(text));
    }

private:
    fFile m_file;
    bool m_open = false;
};
}  // namespace

bool ExportStreamLess::operator()(const fStringA& a, const fStringA& b) const
{
    // The longer length keeps a name and its own prefix apart: "L1" sorts before "L10" at the
    // third character. Over two characters they would be equal and share one totals entry.
    const uint64_t n = a.Length() > b.Length() ? a.Length() : b.Length();
    return strncmp(a.CStr() ? a.CStr() : "", b.CStr() ? b.CStr() : "", n) < 0;
}

ResourceSymbolExport::ResourceSymbolExport(ExportSink* detail, ResourceTypeDesc* textureType,
                                           ResourceTypeDesc* textureStreamType)
    : m_detail(detail), m_textureType(textureType), m_textureStreamType(textureStreamType)
{
}

void ResourceSymbolExport::WriteTypeHeader(ResourceTypeDesc* type, const fArray<fStringA>& columns)
{
    if ((m_pass & 1) == 0)
        ResourceReportWriter::WriteTypeHeader(type, columns);
}

void ResourceSymbolExport::End()
{
    if ((m_pass & 1) == 0)
        ResourceReportWriter::End();
}

void ResourceSymbolExport::WriteLine(const char* text)
{
    m_detail->Write(text);
    m_detail->Write("\n");
}

bool ResourceSymbolExport::IsTexture(const ResourceTypeDesc* type) const
{
    // The null test matters while the texture types are unset: a row without a type would
    // otherwise equal them.
    return type && (type == m_textureType || type == m_textureStreamType);
}

void ResourceSymbolExport::TextureKey(const ResourceReportRow& row, uint64_t& reference, uint64_t& key) const
{
    reference = reinterpret_cast<uint64_t>(row.data);
    // A stream row's data must point at eight readable bytes or more, as its first 64 bits are the
    // grouping key. Other texture rows use their own address.
    if (row.type == m_textureStreamType)
        key = row.data ? *static_cast<const uint64_t*>(row.data) : 0;
    else
        key = reference;
}

void ResourceSymbolExport::WriteRow(ResourceReportRow& row)
{
    if (!IsTexture(row.type))
    {
        if ((m_pass & 1) == 0)
            Export(row);
        return;
    }
    uint64_t reference = 0, key = 0;
    TextureKey(row, reference, key);
    // A symbol without a texture reference has no texture to stand for.
    if (key == 0 || reference == 0)
        return;
    if ((m_pass & 1) == 0)
    {
        const char* stream = row.partName.CStr() ? row.partName.CStr() : "";
        // The name ranks the stream: L0 gives 3, L1 gives 2, anything else 1. If a key brings L1
        // and then L0, the choice goes from 2 to 3 and takes the second reference; a later row of
        // equal level changes nothing.
        const uint32_t level = strstr(stream, "L0") ? 3 : strstr(stream, "L1") ? 2 : 1;
        Choice* choice = m_textures.Find(key);
        if (!choice)
            m_textures.Insert(key, Choice{level, reference});
        else if (choice->level < level)
            *choice = Choice{level, reference};
        return;
    }
    const Choice* choice = m_textures.Find(key);
    // Matching relies on the row having the same data address in both walks.
    if (choice && choice->reference == reference)
        Export(row);
}

void ResourceSymbolExport::Export(ResourceReportRow& row)
{
    const uint32_t ref = ResourceReportRow::kShared | ResourceReportRow::kReferenced;
    // Rows with both flags are still written but add nothing to the totals; a single flag counts
    // in full.
    if ((row.flags & ref) != ref)
    {
        Totals& totals = m_totals[row.partName];
        totals.gpu += row.gpuBytes;
        totals.cpu += row.cpuBytes;
    }
    ResourceReportWriter::WriteRow(row);
}

void ResourceSymbolExport::WriteSummary(ExportSink* summary) const
{
    summary->Write("TopLevelOverlay\tCPU\tGPU\n");
    for (auto it = m_totals.begin(); it != m_totals.end(); ++it)
    {
        const fStringA line = String::Format("%s\t%" PRIu64 "\t%" PRIu64 "\n", it->Key().CStr() ? it->Key().CStr() : "",
                                             it->value.cpu, it->value.gpu);
        summary->Write(line.CStr());
    }
}

namespace DebugUtils
{
int32_t& ExportCounter()
{
    static int32_t s_counter = 0;
    return s_counter;
}

uint32_t& RemovedTextureMips()
{
    static uint32_t s_removed = 0;
    return s_removed;
}

void SetTextureTypes(ResourceTypeDesc* texture, ResourceTypeDesc* textureStream)
{
    g_exportTextureType = texture;
    g_exportTextureStreamType = textureStream;
}

bool CreateEmptyFile(const fStringA& path, const char* mode)
{
    fFile file(path, FileOpenWrite | FileOpenCreate, kExportBlock);
    if (!file.Open())
        return false;
    return file.Close();
}

void ExportResourceSymbols()
{
    // Both files take the number from before the raise: at 0 they end in _0 and the next export
    // uses _1, even if a file could not be created.
    const int32_t number = ExportCounter()++;
    FileSink detail(String::Format("ResExport_ResourceSymbols_%d.csv", number));
    FileSink summary(String::Format("ResExportSummary_ResourceSymbols_%d.csv", number));
    if (const uint32_t removed = RemovedTextureMips())
    {
        const fStringA line = String::Format("Removed %d texture mips\n", int32_t(removed));
        detail.Write(line.CStr());
        summary.Write(line.CStr());
    }
    ResourceSymbolExport visitor(&detail, g_exportTextureType, g_exportTextureStreamType);
    {
        ResourceExportReport walk;
        walk.platformFolder = fStringA("Win64");
        walk.ReportTypes(visitor);
        walk.ReportArchives();
        // Raised after both report calls, so the whole walk runs under one pass number.
        visitor.EndPass();
    }
    {
        // The second walk sees the texture types only.
        ResourceExportReport walk;
        walk.platformFolder = fStringA("Win64");
        ForEachResourceType([&](ResourceTypeDesc* type) {
            if (type != g_exportTextureType && type != g_exportTextureStreamType)
                walk.ExcludeType(type);
        });
        walk.ReportTypes(visitor);
        walk.ReportArchives();
        visitor.EndPass();
    }
    visitor.WriteSummary(&summary);
}
}  // namespace DebugUtils

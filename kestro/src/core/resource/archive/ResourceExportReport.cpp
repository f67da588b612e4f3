// Export report over the type registry and the archive registry.
#include "kestro/src/core/resource/archive/ResourceExportReport.h"

#include "kestro/src/core/files/fPath.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"

#include <cinttypes>

// Prints a tab-separated table of resource types and of the data held by packed archives.
// ReportTypes must run before ReportArchives: it stores the writer and the largest column count,
// and VisitHandle skips every archive while no writer is set. ReportArchives then has the archive
// registry call VisitHandle per handle, which sends a ReportVisitor through the archive's entry
// data. The visitor builds one row per data pair and hands it to the writer, whose WriteRow
// formats the line, passes it to WriteLine and counts it. The writer is kept by pointer, so it
// must outlive ReportArchives.
void ResourceReportWriter::WriteTypeHeader(ResourceTypeDesc* type, const fArray<fStringA>& columns)
{
    if (columns.IsEmpty())
        return;
    fStringA line = type->Name();
    line.AppendCString("\t\t\t\t\tCPU\tGPU\t");
    for (const fStringA& c : columns)
    {
        line.Append(c);
        line.AppendChars("\t", 1);
    }
    WriteLine(line.CStr());
}

void ResourceReportWriter::End()
{
    WriteLine("");
    WriteLine("Overlay\tSymbol\tType\tStream\tState\tCPU\tGPU");
}

void ResourceReportWriter::WriteRow(ResourceReportRow& row)
{
    // kReferenced matters only together with kShared: flags 0x1 print "Shared", 0x3 print "Ref",
    // and 0x2 alone still prints "Unique".
    const char* state = !(row.flags & ResourceReportRow::kShared)       ? "Unique"
                        : !(row.flags & ResourceReportRow::kReferenced) ? "Shared"
                                                                         : "Ref";
    fStringA line = String::Format("%s\t%s\t%s\t%s\t%s\t", row.overlayName.CStr(), row.fullName.CStr(),
                                   row.type ? row.type->Name().CStr() : "UNKNOWN TYPE", row.partName.CStr(), state);
    // Sizes are unsigned 64-bit: a signed 32-bit print turns negative at 2 GiB.
    if (row.flags & ResourceReportRow::kSizesKnown)
        line.Append(String::Format("%" PRIu64 "\t%" PRIu64 "\t", row.cpuBytes, row.gpuBytes));
    else
        line.AppendCString("\t\t");
    for (const fStringA& v : row.values)
    {
        line.Append(v);
        line.AppendChars("\t", 1);
    }
    WriteLine(line.CStr());
    CountRow();
}

void ResourceReportFileWriter::WriteLine(const char* text)
{
    std::fprintf(m_file ? m_file : stdout, "%s\n", text);
}

ResourceExportReport::ResourceExportReport() : platformFolder("Win64") {}

ResourceExportReport::~ResourceExportReport() { platformFolder.Release(); }

void ResourceExportReport::ExcludeType(ResourceTypeDesc* type)
{
    if (!IsExcluded(type))
        m_excludedTypes.PushBack(type);
}

// Compares pointers, so a type is excluded only by the very descriptor given to ExcludeType.
bool ResourceExportReport::IsExcluded(ResourceTypeDesc* type) const
{
    for (ResourceTypeDesc* t : m_excludedTypes)
        if (t == type)
            return true;
    return false;
}

void ResourceExportReport::ReportTypes(ResourceReportWriter& writer)
{
    m_writer = &writer;
    m_columnCount = 0;
    writer.Begin();
    ForEachResourceType([&](ResourceTypeDesc* type) {
        if (IsExcluded(type))
            return;
        fArray<fStringA> columns;
        type->ListReportColumns(columns);
        // Keeps the widest column list of the types reported; the visitor reserves that many
        // values in each row.
        if (columns.Count() > m_columnCount)
            m_columnCount = uint32_t(columns.Count());
        writer.WriteTypeHeader(type, columns);
    });
    writer.End();
}

namespace
{
class ReportVisitor : public ResourceEntryDataVisitor
{
public:
    ReportVisitor(ResourceReportWriter& writer, const fStringA& overlay, uint32_t columns,
                  bool (*excluded)(const void*, ResourceTypeDesc*), const void* self)
        : m_writer(writer), m_overlay(overlay), m_columns(columns), m_excluded(excluded), m_self(self)
    {
    }
    void VisitEntryData(const ResourceEntryDataRecord& record, const char* fullName) override
    {
        if (m_excluded(m_self, record.type))
            return;
        // An entry held by several parts gives one row per part, all with the same full name.
        for (uint64_t i = 0; i < record.pairCount; ++i)
        {
            ResourceReportRow row;
            row.type = record.type;
            row.archive = record.archive;
            row.overlayName = m_overlay;
            row.fullName = fStringA(fullName);
            row.partName = fStringA(record.pairs[i].partName);
            row.data = record.pairs[i].data;
            row.values.Reserve(m_columns);
            if (record.type)
            {
                // GPU comes first in this call although the row prints CPU first. When it returns
                // false the flag stays clear and WriteRow leaves both size columns blank.
                if (record.type->GetDataSizes(row.gpuBytes, row.cpuBytes, row.data))
                    row.flags |= ResourceReportRow::kSizesKnown;
                record.type->GetReportValues(row.values, row.data);
            }
            m_writer.WriteRow(row);
        }
    }

private:
    ResourceReportWriter& m_writer;
    fStringA m_overlay;
    uint32_t m_columns;
    bool (*m_excluded)(const void*, ResourceTypeDesc*);
    const void* m_self;
};
} // namespace

void ResourceExportReport::VisitHandle(ResourceArchiveHandle* handle, void* user)
{
    auto* self = static_cast<ResourceExportReport*>(user);
    // An empty handle or an archive of another class gives null here and is skipped.
    auto* archive = dynamic_cast<ResourcePackedArchive*>(handle->Archive());
    if (!archive || !self->m_writer)
        return;
    // Several handles may lead to one archive; its rows are written only once per ReportArchives
    // call.
    for (ResourceArchive* seen : self->m_seen)
        if (seen == archive)
            return;
    self->m_seen.PushBack(archive);
    fStringA overlay = archive->Name();
    if (archive->Owner())
    {
        fStringA relative;
        fPathMakeRelative(relative, overlay, self->platformFolder);
        overlay = relative;
    }
    // Commas in the overlay name become colons, so "a,b" is reported as "a:b".
    if (char* t = overlay.MutableText())
        for (; *t; ++t)
            if (*t == ',')
                *t = ':';
    // The lambda captures nothing, so it converts to the plain function pointer the visitor
    // stores, and it may still call the private IsExcluded. A null type is never excluded: its
    // rows appear as "UNKNOWN TYPE".
    ReportVisitor visitor(
        *self->m_writer, overlay, self->m_columnCount,
        [](const void* s, ResourceTypeDesc* type) {
            return type && static_cast<const ResourceExportReport*>(s)->IsExcluded(type);
        },
        self);
    archive->VisitEntryData(visitor);
}

void ResourceExportReport::ReportArchives()
{
    m_seen.Clear();
    ResourceArchiveRegistryVisit(&ResourceExportReport::VisitHandle, this);
}

// The resource export report: one header line per reported type with extra columns, then one
// tab-separated row per {entry, part} of every loaded archive with its sharing state and sizes.
// Reads the registries without the resource lock, on the export command's thread.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>
#include <cstdio>

class ResourceArchive;
class ResourceTypeDesc;

struct ResourceReportRow
{
    static constexpr uint32_t kShared = 0x1;
    static constexpr uint32_t kReferenced = 0x2;
    static constexpr uint32_t kSizesKnown = 0x4;

    ResourceTypeDesc* type = nullptr;
    ResourceArchive* archive = nullptr;
    fStringA overlayName;
    fStringA fullName;
    uint32_t flags = 0;
    fStringA partName;
    void* data = nullptr;
    uint64_t gpuBytes = 0;
    uint64_t cpuBytes = 0;
    fArray<fStringA> values;
};

class ResourceReportWriter
{
public:
    virtual ~ResourceReportWriter() = default;
    virtual void Begin() {}
    // The type's name, five tabs, "CPU\tGPU\t" and each column followed by a tab; nothing for a
    // type without columns.
    virtual void WriteTypeHeader(ResourceTypeDesc* type, const fArray<fStringA>& columns);
    // An empty line, then the column header line.
    virtual void End();
    // A derived writer marks the sharing state in the row's flags first.
    virtual void WriteRow(ResourceReportRow& row);
    virtual void CountRow() { ++m_rows; }
    virtual void WriteLine(const char* text) = 0;

    uint64_t RowCount() const { return m_rows; }

private:
    uint64_t m_rows = 0;
};

// Appends each line and "\n" to a file, or to standard output without one.
class ResourceReportFileWriter : public ResourceReportWriter
{
public:
    explicit ResourceReportFileWriter(FILE* file) : m_file(file) {}
    void WriteLine(const char* text) override;

private:
    FILE* m_file;
};

class ResourceExportReport
{
public:
    ResourceExportReport();
    ~ResourceExportReport();

    void ExcludeType(ResourceTypeDesc* type);
    void ReportTypes(ResourceReportWriter& writer);
    void ReportArchives();

    fStringA platformFolder;

private:
    bool IsExcluded(ResourceTypeDesc* type) const;
    static void VisitHandle(class ResourceArchiveHandle* handle, void* self);

    fArray<ResourceTypeDesc*> m_excludedTypes;
    fArray<ResourceArchive*> m_seen;
    ResourceReportWriter* m_writer = nullptr;
    uint32_t m_columnCount = 0;
};

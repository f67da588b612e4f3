// Database images and the compiled statement, collection and merge-detail records.
#include "tools/kestro_archive/DatabaseContentWriter.h"
#include "tools/kestro_archive/RecordBlock.h"
#include "tools/kestro_archive/XmlElementTree.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace ArchiveWriter
{
namespace
{
// These descriptions serve both to type new entries and, through IsDatabaseType, to recognise
// existing ones, so changing a field here changes both.
const TypeDesc kDatabase{"VELK", "Database", "fDB", 1};
const TypeDesc kStatement{"Kestro", "PreparedStatement", "preparedstatement", 1};
const TypeDesc kCollection{"Kestro", "PreparedStatementCollection", "pscollection", 1};
const TypeDesc kMergeDetails{"Kestro", "MergeDetails", "mergedetails", 1};

bool SameType(const TypeDesc& a, const TypeDesc& b)
{
    // All four fields must agree: the same name with another version counts as a different type.
    return a.category == b.category && a.name == b.name && a.extension == b.extension && a.version == b.version;
}

bool Kind(const std::string& text, uint8_t& out)
{
    // The position in this table is the code stored in the record: int is 0, int64 is 1, double is
    // 2 and text is 3. Statement branches on these numbers when it writes a default, so the order
    // cannot change on its own.
    static const char* const kKinds[] = {"int", "int64", "double", "text"};
    for (uint8_t k = 0; k < 4; ++k)
        if (text == kKinds[k])
        {
            out = k;
            return true;
        }
    return false;
}

// An absent attribute arrives as null and reads as false, as does any other spelling, such as
// "TRUE" or "yes".
bool Flag(const std::string* text) { return text && (*text == "1" || *text == "true"); }

// A PreparedStatement element into the 32 bytes at `at`.
bool Statement(const XmlElement& e, RecordBlock& block, size_t at, std::string& error)
{
    // The 32 bytes hold the pointer to the parameter array at 0, the parameter count at 8, the
    // name at 16 and the SQL text at 24. The caller reserves them, which lets a collection keep
    // its statements side by side.
    const std::string* name = e.Attribute("name");
    const XmlElement* sql = nullptr;
    // Parameters are gathered before anything is written, because the array is reserved in one
    // piece and needs their number.
    std::vector<const XmlElement*> parameters;
    for (const auto& child : e.children)
    {
        if (child->name == "SQL")
            sql = child.get();
        else if (child->name == "Parameter")
            parameters.push_back(child.get());
        else
        {
            error = "unknown element " + child->name + " in PreparedStatement";
            return false;
        }
    }
    if (!name || !sql)
    {
        error = "PreparedStatement needs a name and an SQL element";
        return false;
    }
    block.Text(at + 16, *name);
    block.Text(at + 24, sql->text);
    block.Put<uint32_t>(at + 8, uint32_t(parameters.size()));
    // The count of 0 is already written; no array is reserved and the pointer slot is left alone.
    if (parameters.empty())
        return true;
    // One reservation covers all the 24-byte entries, so texts and defaults added later cannot
    // fall between them. The third entry is at first + 48.
    const size_t first = block.Reserve(24 * parameters.size());
    block.Pointer(at, first);
    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const XmlElement& p = *parameters[i];
        const size_t pa = first + 24 * i;
        uint8_t kind = 0;
        const std::string* kindText = p.Attribute("kind");
        if (!kindText || !Kind(*kindText, kind))
        {
            error = "Parameter needs a kind of int, int64, double or text";
            return false;
        }
        const std::string* pname = p.Attribute("name");
        const std::string* number = p.Attribute("number");
        // The two negations are equal when both attributes are present or both are missing, so
        // exactly one of them gets through.
        if (!pname == !number)
        {
            error = "Parameter needs either a name or a number";
            return false;
        }
        // An entry holds the named mark at 0, the kind at 1, the number at 2 (0 for a named
        // parameter), the optional mark at 4, the name at 8 and the pointer to the default at 16.
        block.Put<uint8_t>(pa + 0, pname ? 1 : 0);
        block.Put<uint8_t>(pa + 1, kind);
        block.Put<uint16_t>(pa + 2, number ? uint16_t(std::strtoul(number->c_str(), nullptr, 10)) : 0);
        block.Put<uint8_t>(pa + 4, Flag(p.Attribute("optional")) ? 1 : 0);
        if (pname)
            block.Text(pa + 8, *pname);
        if (const std::string* value = p.Attribute("default"))
        {
            // A default has its own 24 bytes with one slot per representation: integers at 0, a
            // double at 8, text at 16. A double default of "0.5" is therefore written at d + 8.
            const size_t d = block.Reserve(24);
            block.Pointer(pa + 16, d);
            if (kind == 0 || kind == 1)
                block.Put<int64_t>(d, std::strtoll(value->c_str(), nullptr, 10));
            else if (kind == 2)
                block.Put<double>(d + 8, std::strtod(value->c_str(), nullptr));
            else
                block.Text(d + 16, *value);
        }
    }
    return true;
}

bool MergeDetails(const XmlElement& e, RecordBlock& block, std::string& error)
{
    const size_t at = block.Reserve(40);
    std::vector<std::string> lists[3];
    for (const auto& child : e.children)
    {
        // The number selects both the list and, further down, its pointer slot in the record; -1
        // marks an unknown element.
        const int list = child->name == "Table" ? 0 : child->name == "View" ? 1 : child->name == "Statement" ? 2 : -1;
        if (list < 0)
        {
            error = "unknown element " + child->name + " in MergeDetails";
            return false;
        }
        const std::string* name = child->Attribute("name");
        // Tables and views are given by their name attribute, while a statement is the text of its
        // element and needs no name.
        if (list < 2 && !name)
        {
            error = child->name + " needs a name";
            return false;
        }
        lists[list].push_back(list < 2 ? *name : child->text);
    }
    // These limits are the widths of the count fields written at the end: 16 bits for tables, 8
    // bits each for views and statements. A 256th view would otherwise be stored as a count of 0.
    if (lists[0].size() > 0xFFFF || lists[1].size() > 0xFF || lists[2].size() > 0xFF)
    {
        error = "MergeDetails holds too many tables, views or statements";
        return false;
    }
    for (int l = 0; l < 3; ++l)
    {
        if (lists[l].empty())
            continue;
        // Each list becomes an array of 8-byte text slots, its pointer at 0, 8 or 16 of the record
        // for tables, views and statements. An empty list gets no array.
        const size_t array = block.Reserve(8 * lists[l].size());
        block.Pointer(at + 8 * size_t(l), array);
        for (size_t i = 0; i < lists[l].size(); ++i)
            block.Text(array + 8 * i, lists[l][i]);
    }
    if (const std::string* alias = e.Attribute("alias"))
        block.Text(at + 24, *alias);
    block.Put<uint16_t>(at + 32, uint16_t(lists[0].size()));
    block.Put<uint8_t>(at + 34, uint8_t(lists[1].size()));
    block.Put<uint8_t>(at + 35, uint8_t(lists[2].size()));
    return true;
}
} // namespace

bool IsDatabaseType(const TypeDesc& type)
{
    return SameType(type, kDatabase) || SameType(type, kStatement) || SameType(type, kCollection) ||
           SameType(type, kMergeDetails);
}

bool ImageFromSql(const std::string& sql, std::vector<uint8_t>& image, std::string* error)
{
    sqlite3* db = nullptr;
    // SQLite can hand back a handle even when opening fails, so the failure path closes it too;
    // closing null does nothing.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    {
        if (error)
            *error = "cannot open a database";
        sqlite3_close(db);
        return false;
    }
    char* message = nullptr;
    // Execution stops at the first statement that fails, and the image is then left as the caller
    // passed it.
    bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok && error)
        *error = message ? message : "the script failed";
    // The message belongs to SQLite's allocator and is released only after its text has been
    // copied into the error. Freeing null is harmless.
    sqlite3_free(message);
    sqlite3_int64 size = 0;
    // With flags of 0 SQLite returns a separate allocation, which is copied into the image and
    // then released with sqlite3_free.
    unsigned char* bytes = ok ? sqlite3_serialize(db, "main", &size, 0) : nullptr;
    if (ok && !bytes)
    {
        ok = false;
        if (error)
            *error = "the database could not be serialised";
    }
    if (bytes)
        image.assign(bytes, bytes + size);
    sqlite3_free(bytes);
    sqlite3_close(db);
    return ok;
}

uint32_t AddDatabase(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::string& databaseName,
                     const std::vector<uint8_t>& image)
{
    // The name goes into its chunk as bare characters without a closing zero, so its length is the
    // chunk's size.
    return AddRecordWithChunks(desc, part, kDatabase, entryName, 32,
                               {{0, std::vector<uint8_t>(databaseName.begin(), databaseName.end())}, {1, image}});
}

namespace
{
// Lays one of the three XML forms out in `block`; the type of its root element.
bool CompileXml(const std::string& xml, RecordBlock& block, const TypeDesc*& type, std::string& reason)
{
    std::unique_ptr<XmlElement> root;
    if (!ParseXmlTree(xml, root, reason))
        return false;
    if (root->name == "PreparedStatement")
    {
        type = &kStatement;
        // The root record is the block's first reservation; parameters, texts and defaults come
        // after it.
        return Statement(*root, block, block.Reserve(32), reason);
    }
    if (root->name == "PreparedStatementCollection")
    {
        type = &kCollection;
        const size_t at = block.Reserve(16);
        block.Put<uint32_t>(at + 8, uint32_t(root->children.size()));
        // All statement records are reserved together before the first is filled, since filling
        // one reserves more space for its parameters. Statement i is then at first + 32 * i, the
        // third at first + 64.
        const size_t first = root->children.empty() ? 0 : block.Reserve(32 * root->children.size());
        if (!root->children.empty())
            block.Pointer(at, first);
        for (size_t i = 0; i < root->children.size(); ++i)
        {
            // The count above includes every child element, which holds because any child of
            // another name fails the whole compilation.
            if (root->children[i]->name != "PreparedStatement")
            {
                reason = "unknown element " + root->children[i]->name + " in PreparedStatementCollection";
                return false;
            }
            if (!Statement(*root->children[i], block, first + 32 * i, reason))
                return false;
        }
        return true;
    }
    if (root->name == "MergeDetails")
    {
        type = &kMergeDetails;
        return MergeDetails(*root, block, reason);
    }
    reason = "unknown root element " + root->name;
    return false;
}
} // namespace

bool AddDatabaseXml(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::string& xml,
                    std::string* error)
{
    // CompileXml is handed over as a callback and reports the type it found, so the entry's type
    // follows from the root element and not from the caller.
    return AddCompiledRecord(desc, part, entryName, xml, &CompileXml, error);
}

bool DatabaseXmlInMemory(const std::string& xml, std::vector<uint8_t>& memory, std::string* error)
{
    // The compiler has to report a type, but this function's callers receive only the record.
    const TypeDesc* type = nullptr;
    return CompiledRecordInMemory(xml, &CompileXml, memory, type, error);
}
} // namespace ArchiveWriter

// Database resources for archives: a "Database" resource from an image (a 32-byte record block
// and one group whose chunks are the name, part 0, and the image, part 1), and the compiled
// records of the XML-described "PreparedStatement", "PreparedStatementCollection" and
// "MergeDetails" resources. The XML forms:
//   <PreparedStatement name="N"><SQL>text</SQL>
//     <Parameter name=":p" kind="int|int64|double|text" optional="1" default="v"/>
//     <Parameter number="2" kind="..."/></PreparedStatement>
//   <PreparedStatementCollection> PreparedStatement elements </PreparedStatementCollection>
//   <MergeDetails alias="A"><Table name="T"/><View name="V"/><Statement>SQL</Statement></MergeDetails>
#pragma once

#include "tools/kestro_archive/ArchiveWriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ArchiveWriter
{
// Adds the entry `entryName` of type "VELK:Database:fDB:1" to `part`; returns its entry index.
uint32_t AddDatabase(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::string& databaseName,
                     const std::vector<uint8_t>& image);

// Compiles one of the three XML forms (by its root element) into a block of `part` linked to a
// new entry of the matching type. False with a reason when the XML is not one of them.
bool AddDatabaseXml(ArchiveDesc& desc, PartDesc& part, const std::string& entryName, const std::string& xml,
                    std::string* error = nullptr);
// The record of one of the three XML forms laid out in `memory` as a loaded archive holds it: its
// pointers are addresses inside `memory`, which must not be resized while the record is used.
bool DatabaseXmlInMemory(const std::string& xml, std::vector<uint8_t>& memory, std::string* error = nullptr);
// The SQLite image of a new database after running the SQL script on it. False with SQLite's
// message when the script fails.
bool ImageFromSql(const std::string& sql, std::vector<uint8_t>& image, std::string* error = nullptr);
// Whether a type of `pack` is one of the database types (then its files go through the above).
bool IsDatabaseType(const TypeDesc& type);
} // namespace ArchiveWriter

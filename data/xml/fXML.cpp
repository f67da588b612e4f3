// Document lifetime, loading a whole file through the reader and saving through the buffered
// file output.
#include "data/xml/fXML.h"

#include "data/xml/fXMLNode.h"
#include "data/xml/fXMLOutput.h"
#include "data/xml/fXMLReader.h"
#include "data/xml/fXMLStore.h"
#include "kestro/src/core/files/fFile.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/memory/fMemory.h"

#include <cctype>
#include <cstring>
#include <new>

// Ties a node tree, its store and its reader into one document. Loading drops the old tree, reads
// the file into a temporary buffer, steps over leading white space and hands the rest to the
// reader between its Begin and End calls. Saving sends the header and then the tree through a
// buffered output. Nodes return their blocks to the store, so the tree has to go before the store
// reference does.
KESTRO_LOG_CHANNEL(g_logDataXML, "fXML_fXML");

fXML::fXML(bool withoutRoot)
{
    m_store = fXMLStore::Create();
    m_reader = new (std::nothrow) fXMLReader(this);
    if (!withoutRoot)
        CreateNode(&m_root);
}

fXML::~fXML()
{
    // The nodes hand their blocks back to the store, so they are deleted while this document still
    // holds its reference.
    DeleteRoot();
    delete m_reader;
    if (m_store)
        m_store->Release();
}

bool fXML::CreateNode(fXMLNode** out)
{
    *out = m_store ? fXMLNode::Create(m_store) : nullptr;
    return *out != nullptr;
}

void fXML::DeleteRoot()
{
    fXMLNode::Delete(m_root);
    m_root = nullptr;
}

void fXML::SetRoot(fXMLNode* root)
{
    // Setting the current root again must do nothing, or the node would be deleted and then kept.
    if (root == m_root)
        return;
    DeleteRoot();
    m_root = root;
}

bool fXML::Load(fFile* file, fStringA* errorText)
{
    // The old tree goes before the file is checked, so a missing or empty file also leaves the
    // document without it.
    DeleteRoot();
    int64_t size = file && file->IsOpen() ? file->GetSize() : 0;
    if (size <= 0 || !m_reader)
        return false;
    auto* buffer = static_cast<char*>(MemAllocAligned(16, uint64_t(size) + 1));
    if (!buffer)
        return false;
    buffer[size] = 0;
    bool result = false;
    bool leadingSpace = false;
    if (m_reader->Begin())
    {
        int64_t got = file->Read(buffer, uint64_t(size));
        if (got >= 0)
        {
            const char* text = buffer;
            const char* end = buffer + got;
            // The cast matters: isspace is undefined for negative char values, which UTF-8 bytes
            // can be. With 10 bytes read and 2 leading spaces, Parse gets 8 bytes from buffer + 2.
            // A file of white space alone never reaches Parse and fails.
            while (text < end && std::isspace(static_cast<unsigned char>(*text)))
                ++text;
            leadingSpace = text != buffer;
            if (text < end)
                result = m_reader->Parse(text, uint64_t(end - text), errorText, true);
        }
        m_reader->End();
    }
    MemFree(buffer);
    // Reported whatever the parse result, so text in errorText does not by itself mean that
    // loading failed.
    if (leadingSpace)
    {
        if (errorText)
            errorText->AppendCString("\nError : File contains leading whitespace not allowed by specification.");
        else
            fLogWarn(g_logDataXML, "fXML_fXML", "Error : File '%s' contains leading whitespace not allowed by specification.",
                     file->GetPath().CStr());
    }
    return result;
}

bool fXML::Save(fFile* file)
{
    if (!m_root)
        return false;
    fXMLFileOutput output(file);
    if (!output.IsOk())
        return false;
    output.Write(kHeader, std::strlen(kHeader));
    m_root->Write(output, 0);
    return output.Finish();
}

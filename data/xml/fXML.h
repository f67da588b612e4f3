// fXML: an XML document, a root element tree owned through one reference-counted store, with its
// reader. Loading replaces the root; saving writes the UTF-8 header line and the root's subtree.
// A document and its nodes belong to one thread at a time.
#pragma once

#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fFile;
class fXMLNode;
class fXMLReader;
class fXMLStore;

class fXML
{
public:
    // Unless withoutRoot is set, the document starts with an empty, unnamed root.
    explicit fXML(bool withoutRoot = false);
    virtual ~fXML();
    fXML(const fXML&) = delete;
    fXML& operator=(const fXML&) = delete;

    // Hooks for derived documents while a tree is read; depth counts the open elements above.
    virtual void OnElementBegin(uint32_t depth, fXMLNode* node) {}
    virtual void OnElementEnd(uint32_t depth, fXMLNode* node) {}

    // A new empty node from the document's store, attached nowhere; null on failure.
    bool CreateNode(fXMLNode** out);
    // Deletes the root and reads the whole file into a new tree; true when the parse succeeded.
    // A parse error (and leading white space, which is skipped and reported) goes into
    // errorText when one is given.
    bool Load(fFile* file, fStringA* errorText = nullptr);
    // Writes the header and the root's subtree; true when the file was open and every write
    // took all its bytes. A document without root writes nothing and fails.
    bool Save(fFile* file);

    fXMLNode* GetRoot() const { return m_root; }
    // Takes ownership of the node (which must come from this document's store); the old root is
    // deleted.
    void SetRoot(fXMLNode* root);
    void DeleteRoot();
    fXMLReader* GetReader() const { return m_reader; }
    fXMLStore* GetStore() const { return m_store; }

    static constexpr const char* kHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n";

private:
    fXMLNode* m_root = nullptr;
    fXMLReader* m_reader = nullptr;
    fXMLStore* m_store = nullptr;
};

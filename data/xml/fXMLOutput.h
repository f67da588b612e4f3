// Outputs of the XML writer: a 64 KiB buffered file output whose ok flag falls at the first short
// write (nothing reaches the file after it), and a string output. fXMLNode::Write uses either.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class fFile;

class fXMLOutput
{
public:
    virtual ~fXMLOutput() = default;
    virtual void Write(const char* bytes, uint64_t length) = 0;
};

class fXMLFileOutput : public fXMLOutput
{
public:
    static constexpr uint64_t kBufferBytes = 65536;

    // The ok flag starts true only for a file that is open.
    explicit fXMLFileOutput(fFile* file);
    // Writes what is left, as Finish does.
    ~fXMLFileOutput() override;
    void Write(const char* bytes, uint64_t length) override;
    // Sends the buffered bytes to the file; returns the ok flag.
    bool Finish();
    bool IsOk() const { return m_ok; }

private:
    void FlushBuffer();

    fLiteArray<char> m_buffer;
    fFile* m_file;
    bool m_ok;
};

class fXMLStringOutput : public fXMLOutput
{
public:
    explicit fXMLStringOutput(fStringA& target) : m_target(target) {}
    // Appends the bytes up to the first NUL among them.
    void Write(const char* bytes, uint64_t length) override;

private:
    fStringA& m_target;
};

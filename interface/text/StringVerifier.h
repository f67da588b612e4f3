// The application's string verifier: checks a set of interface string tokens (a platform's text
// filter would) and reports each request's verdict to a listener. The built-in verifier accepts
// everything at once, from inside Verify. Game thread only.
#pragma once

#include "kestro/src/core/containers/fArray.h"

#include <cstdint>

class UIStringToken;

class StringVerificationListener
{
public:
    // result 0 = accepted.
    virtual void OnStringVerificationResult(uint64_t request, int32_t result) = 0;

protected:
    ~StringVerificationListener() = default;
};

class StringVerifier
{
public:
    virtual ~StringVerifier() = default;
    // Starts a verification of the tokens (null entries allowed); the new request's id is written
    // to *request before any result for it is reported.
    virtual void Verify(const fArray<UIStringToken*>& tokens, StringVerificationListener* listener, uint64_t* request,
                        bool interactive, bool strict) = 0;
    virtual void SetEnabled(bool enabled) = 0;
};

class BuiltInStringVerifier final : public StringVerifier
{
public:
    void Verify(const fArray<UIStringToken*>& tokens, StringVerificationListener* listener, uint64_t* request,
                bool interactive, bool strict) override;
    void SetEnabled(bool) override {}
};

// The built-in verifier: request 0, accepted, reported before Verify returns.
#include "interface/text/StringVerifier.h"

void BuiltInStringVerifier::Verify(const fArray<UIStringToken*>&, StringVerificationListener* listener,
                                   uint64_t* request, bool, bool)
{
    if (request)
        *request = 0;
    if (listener)
        listener->OnStringVerificationResult(0, 0);
}

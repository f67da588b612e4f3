// POSIX errno to the engine's Winsock-numbered socket errors.
#include "network/fNetError.h"

#include <cerrno>

namespace fNetError
{
int32_t FromErrno(int errnoValue)
{
    switch (errnoValue)
    {
    case EINTR: return kInterrupted;
    case EBADF: return kBadHandle;
    case EACCES: return kAccess;
    case EFAULT: return kFault;
    case EINVAL: return kInvalid;
    case EMFILE: return kTooManyOpen;
    case EAGAIN: return kWouldBlock;
    case EINPROGRESS: return kInProgress;
    case EALREADY: return kAlready;
    case ENOTSOCK: return kNotSocket;
    case EDESTADDRREQ: return kDestAddressRequired;
    case EMSGSIZE: return kMessageSize;
    case EPROTOTYPE: return kProtocolType;
    case ENOPROTOOPT: return kNoProtocolOption;
    case EPROTONOSUPPORT: return kProtocolNotSupported;
    case ESOCKTNOSUPPORT: return kSocketTypeNotSupported;
    case EOPNOTSUPP: return kOperationNotSupported;
    case EAFNOSUPPORT: return kFamilyNotSupported;
    case EADDRINUSE: return kAddressInUse;
    case EADDRNOTAVAIL: return kAddressNotAvailable;
    case ENETDOWN: return kNetworkDown;
    case ENETUNREACH: return kNetworkUnreachable;
    case ENETRESET: return kNetworkReset;
    case ECONNABORTED: return kConnectionAborted;
    case ECONNRESET: return kConnectionReset;
    case EPIPE: return kConnectionReset;
    case ENOBUFS: return kNoBuffers;
    case ENOMEM: return kNoBuffers;
    case EISCONN: return kIsConnected;
    case ENOTCONN: return kNotConnected;
    case ESHUTDOWN: return kShutdown;
    case ETIMEDOUT: return kTimedOut;
    case ECONNREFUSED: return kConnectionRefused;
    case ENAMETOOLONG: return kNameTooLong;
    case EHOSTDOWN: return kHostDown;
    case EHOSTUNREACH: return kHostUnreachable;
    default: return errnoValue;
    }
}

int32_t Last()
{
    return FromErrno(errno);
}
} // namespace fNetError

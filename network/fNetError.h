// Socket error numbers: the engine keeps the Winsock numbering its network code was written
// against, so POSIX errno values are mapped onto these before anyone compares them.
#pragma once

#include <cstdint>

namespace fNetError
{
constexpr int32_t kInterrupted = 10004;      // WSAEINTR
constexpr int32_t kBadHandle = 10009;        // WSAEBADF
constexpr int32_t kAccess = 10013;           // WSAEACCES
constexpr int32_t kFault = 10014;            // WSAEFAULT
constexpr int32_t kInvalid = 10022;          // WSAEINVAL
constexpr int32_t kTooManyOpen = 10024;      // WSAEMFILE
constexpr int32_t kWouldBlock = 10035;       // WSAEWOULDBLOCK
constexpr int32_t kInProgress = 10036;       // WSAEINPROGRESS
constexpr int32_t kAlready = 10037;          // WSAEALREADY
constexpr int32_t kNotSocket = 10038;        // WSAENOTSOCK
constexpr int32_t kDestAddressRequired = 10039;
constexpr int32_t kMessageSize = 10040;      // WSAEMSGSIZE
constexpr int32_t kProtocolType = 10041;
constexpr int32_t kNoProtocolOption = 10042;
constexpr int32_t kProtocolNotSupported = 10043;
constexpr int32_t kSocketTypeNotSupported = 10044;
constexpr int32_t kOperationNotSupported = 10045;
constexpr int32_t kFamilyNotSupported = 10047;   // WSAEAFNOSUPPORT
constexpr int32_t kAddressInUse = 10048;
constexpr int32_t kAddressNotAvailable = 10049;
constexpr int32_t kNetworkDown = 10050;
constexpr int32_t kNetworkUnreachable = 10051;
constexpr int32_t kNetworkReset = 10052;
constexpr int32_t kConnectionAborted = 10053;  // WSAECONNABORTED
constexpr int32_t kConnectionReset = 10054;    // WSAECONNRESET
constexpr int32_t kNoBuffers = 10055;
constexpr int32_t kIsConnected = 10056;
constexpr int32_t kNotConnected = 10057;       // WSAENOTCONN
constexpr int32_t kShutdown = 10058;           // WSAESHUTDOWN
constexpr int32_t kTimedOut = 10060;
constexpr int32_t kConnectionRefused = 10061;
constexpr int32_t kNameTooLong = 10063;
constexpr int32_t kHostDown = 10064;
constexpr int32_t kHostUnreachable = 10065;

// The engine number for a POSIX errno value. EPIPE (a send on a stream the peer has reset or
// closed) is the peer-gone case, as Winsock reports it. Values without a counterpart keep their
// errno value, which stays below every engine number.
int32_t FromErrno(int errnoValue);
// The engine number for the calling thread's errno.
int32_t Last();
} // namespace fNetError

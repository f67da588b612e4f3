// Device identity: a 64-bit digest of the machine's id and a per-user GUID that the library
// keeps in the user's configuration folder, so two users of one machine differ and the value
// survives restarts.
#pragma once
#include <stdint.h>

namespace ovp {

// The per-user value: <config home>/Orvane/Cryptography/MachineGuid.
bool DeviceUserGuidPath(char* out, unsigned long capacity);

// Reads (or first writes) both GUIDs and hashes them; false when either cannot be had.
bool DeriveDeviceDigest(uint64_t* digest);

// The digest's bytes in memory order as 16 lower-case hexadecimal digits and a zero.
void FormatFingerprint(uint64_t digest, char out[17]);

} // namespace ovp

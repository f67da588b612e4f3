// Device identity: a 64-bit digest of the machine's id and a per-user GUID that the library
// keeps in the user's configuration folder, so two users of one machine differ and the value
// survives restarts.
#pragma once
#include <stdint.h>

namespace ovp {

// The per-user value: <config home>/Orvane/Cryptography/MachineGuid.
bool DeviceUserGuidPath(char* out, unsigned long capacity);

// Where the per-user GUID of a derivation came from (OVP_DEVICE_ID_* of ovp.h).
enum DeviceIdOrigin : int32_t {
    kDeviceIdStored = 0,
    kDeviceIdMade = 1,          // none was stored: the first start for this user
    kDeviceIdReplacedDamaged = 2 // the stored value was no GUID (cut short, say): the platform sees a new device
};

// Reads (or first writes) both GUIDs and hashes them; false when either cannot be had. `origin`
// tells whether the per-user GUID was the stored one.
bool DeriveDeviceDigest(uint64_t* digest, DeviceIdOrigin* origin);

// The digest's bytes in memory order as 16 lower-case hexadecimal digits and a zero.
void FormatFingerprint(uint64_t digest, char out[17]);

} // namespace ovp

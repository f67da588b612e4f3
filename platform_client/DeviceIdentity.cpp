// Device identity over Linux: /etc/machine-id stands for the machine GUID, a file under the XDG
// configuration folder for the per-user GUID; both enter SHA-1 in their 36-character form.
#include "DeviceIdentity.h"

#include "ClientSettings.h"

#include <errno.h>
#include <fcntl.h>
#include <mbedtls/sha1.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovp {
namespace {

constexpr int kGuidLength = 36;
constexpr size_t kPathCapacity = 4096;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a small file whole; false when it cannot be read or is larger than the buffer.
bool ReadSmallFile(const char* path, char* buffer, size_t capacity, size_t* length)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t total = 0;
    bool ok = true;
    for (;;) {
        if (total == capacity) {
            char extra;
            ssize_t more = read(fd, &extra, 1);
            ok = more == 0;
            break;
        }
        ssize_t got = read(fd, buffer + total, capacity - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    *length = total;
    return ok;
}

// The machine id: 32 hexadecimal digits (systemd's form) or an already dashed GUID, brought to
// the lower-case 8-4-4-4-12 form.
bool ReadMachineGuid(char out[kGuidLength])
{
    const char* path = SettingValue(OVP_SETTING_MACHINE_ID_FILE);
    if (!path)
        path = "/etc/machine-id";
    char text[64];
    size_t length = 0;
    if (!ReadSmallFile(path, text, sizeof(text), &length))
        return false;
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
        --length;
    char digits[32];
    size_t count = 0;
    if (length == 32) {
        for (size_t i = 0; i < 32; ++i) {
            if (!IsHex(text[i]))
                return false;
            digits[count++] = Lower(text[i]);
        }
    } else if (length == kGuidLength) {
        for (size_t i = 0; i < length; ++i) {
            bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash ? text[i] != '-' : !IsHex(text[i]))
                return false;
            if (!dash)
                digits[count++] = Lower(text[i]);
        }
    } else {
        return false;
    }
    int o = 0;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            out[o++] = '-';
        out[o++] = digits[i];
    }
    return true;
}

// The stored per-user value is used exactly as stored when it has the GUID's length. `present`
// tells a file that is there but holds no GUID from one that is not there.
bool ReadUserGuid(const char* path, char out[kGuidLength], bool* present)
{
    char text[kGuidLength + 2];
    size_t length = 0;
    struct stat info {};
    *present = lstat(path, &info) == 0;
    if (!ReadSmallFile(path, text, sizeof(text), &length))
        return false;
    if (length == kGuidLength + 1 && text[kGuidLength] == '\n')
        length = kGuidLength;
    if (length != kGuidLength || memchr(text, 0, kGuidLength) || memchr(text, '\n', kGuidLength))
        return false;
    memcpy(out, text, kGuidLength);
    return true;
}

bool MakeGuid(char out[kGuidLength])
{
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof(bytes)) {
        ssize_t n = getrandom(bytes + got, sizeof(bytes) - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    // A version-4 GUID laid out as {u32; u16; u16; u8[8]} in little-endian memory.
    uint32_t data1 = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                     static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    uint16_t data2 = static_cast<uint16_t>(bytes[4] | bytes[5] << 8);
    uint16_t data3 = static_cast<uint16_t>(((bytes[6] | bytes[7] << 8) & 0x0FFF) | 0x4000);
    unsigned char* d4 = bytes + 8;
    d4[0] = static_cast<unsigned char>((d4[0] & 0x3F) | 0x80);
    char text[kGuidLength + 1];
    snprintf(text, sizeof(text), "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", data1, data2, data3, d4[0],
             d4[1], d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
    memcpy(out, text, kGuidLength);
    return true;
}

bool MakeFolder(const char* path)
{
    return mkdir(path, 0700) == 0 || errno == EEXIST;
}

// Creates every missing folder above the file.
bool MakeParents(const char* filePath)
{
    char path[kPathCapacity];
    snprintf(path, sizeof(path), "%s", filePath);
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/')
            continue;
        *p = 0;
        if (!MakeFolder(path))
            return false;
        *p = '/';
    }
    return true;
}

// Makes the folder holding `filePath` durable, so a rename into it survives a power cut.
bool SyncParentFolder(const char* filePath)
{
    char folder[kPathCapacity];
    snprintf(folder, sizeof(folder), "%s", filePath);
    char* slash = strrchr(folder, '/');
    if (!slash)
        return true;
    *(slash == folder ? slash + 1 : slash) = 0;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

// Written whole to a private temporary file, synced and renamed, so neither a reader nor a crash
// ever leaves half a value (or an empty file) under the real name.
bool WriteUserGuid(const char* path, const char guid[kGuidLength])
{
    if (!MakeParents(path))
        return false;
    char temp[kPathCapacity];
    int n = snprintf(temp, sizeof(temp), "%s.%d.tmp", path, static_cast<int>(getpid()));
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(temp))
        return false;
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    char text[kGuidLength + 1];
    memcpy(text, guid, kGuidLength);
    text[kGuidLength] = '\n';
    bool ok = write(fd, text, sizeof(text)) == static_cast<ssize_t>(sizeof(text));
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (ok)
        ok = rename(temp, path) == 0;
    if (!ok)
        unlink(temp);
    return ok && SyncParentFolder(path);
}

} // namespace

bool DeviceUserGuidPath(char* out, unsigned long capacity)
{
    char home[kPathCapacity];
    if (!ResolveConfigHome(home, sizeof(home)))
        return false;
    int n = snprintf(out, capacity, "%s/Orvane/Cryptography/MachineGuid", home);
    return n > 0 && static_cast<unsigned long>(n) < capacity;
}

bool DeriveDeviceDigest(uint64_t* digest, DeviceIdOrigin* origin)
{
    char material[2 * kGuidLength];
    if (!ReadMachineGuid(material))
        return false;
    char path[kPathCapacity];
    if (!DeviceUserGuidPath(path, sizeof(path)))
        return false;
    char* user = material + kGuidLength;
    bool present = false;
    *origin = kDeviceIdStored;
    if (!ReadUserGuid(path, user, &present)) {
        if (!MakeGuid(user) || !WriteUserGuid(path, user))
            return false;
        *origin = present ? kDeviceIdReplacedDamaged : kDeviceIdMade;
    }
    unsigned char hash[20];
    if (mbedtls_sha1_ret(reinterpret_cast<const unsigned char*>(material), sizeof(material), hash) != 0)
        return false;
    memcpy(digest, hash, sizeof(*digest));
    return true;
}

void FormatFingerprint(uint64_t digest, char out[17])
{
    static const char kDigits[] = "0123456789abcdef";
    unsigned char bytes[8];
    memcpy(bytes, &digest, sizeof(bytes));
    for (int i = 0; i < 8; ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 15];
    }
    out[16] = 0;
}

} // namespace ovp

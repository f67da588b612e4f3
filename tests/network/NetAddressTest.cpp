// Address records: the numeric parse table, printing, hashing and equality.
#include "network/fNetAddress.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// One row of the parse table. Rows that must fail leave printed null and the numbers 0, because
// the loop stops before reading them.
struct ParseCase
{
    std::string text;
    bool ok;
    uint16_t family;
    uint16_t port;
    const char* printed;
};

// Checks all kSize bytes of the record and not only the part an address uses, so leftovers from a
// failed parse would show.
bool AddressAllZero(const fNetAddress& a)
{
    for (uint32_t i = 0; i < fNetAddress::kSize; ++i)
        if (a.Bytes()[i] != 0)
            return false;
    return true;
}
} // namespace

TEST(NetAddress, ParseTable)
{
    // 42 characters of bracketed host and colon; leading zeros on the port fill the rest.
    const std::string longHost = "[0000:0000:0000:0000:0000:0000:0000:0001]:";
    // 74 - 42 - 2 gives 30 zeros, then "80": a port of 32 digits whose value is still 80.
    const std::string text74 = longHost + std::string(74 - longHost.size() - 2, '0') + "80";
    ASSERT_EQ(text74.size(), 74u);
    // Family 23 is the Windows number for IPv6 and is expected on any platform, although Linux
    // itself uses 10. Port 65535 is the largest that fits 16 bits.
    const ParseCase cases[] = {
        {"1.2.3.4:80", true, 2, 80, "1.2.3.4:80"},
        {"1.2:80", false, 0, 0, nullptr},  // three characters before the colon
        {"[::1]:80", true, 23, 80, "[::1]:80"},
        {"1.2.3.4:65535", true, 2, 65535, "1.2.3.4:65535"},
        {"1.2.3.4:65536", false, 0, 0, nullptr},
        {"1.2.3.4", false, 0, 0, nullptr},
        {"[[::1]:80", false, 0, 0, nullptr},
        {"[::1:80", false, 0, 0, nullptr},
        {"host.example:80", false, 0, 0, nullptr},  // numeric only, never looked up
        {"[1.2.3.4]:80", false, 0, 0, nullptr},     // an IPv4 host is not an IPv6 address
        {text74, true, 23, 80, "[::1]:80"},
    };
    for (const ParseCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starts as true, so a row that must fail passes only if Parse writes false.
        bool ok = true;
        const fNetAddress a = fNetAddress::Parse(c.text.c_str(), &ok);
        EXPECT_EQ(ok, c.ok);
        if (!c.ok)
        {
            EXPECT_TRUE(AddressAllZero(a));
            continue;
        }
        EXPECT_EQ(a.Family(), c.family);
        EXPECT_EQ(a.Port(), c.port);
        // 16 and 28 are the sizes of the IPv4 and IPv6 socket address structures.
        EXPECT_EQ(a.Length(), c.family == 2 ? 16u : 28u);
        EXPECT_STREQ(fNetAddress::ToString(a).CStr(), c.printed);
    }

    // One character past the limit fails even though the address itself is good.
    std::string text75b = longHost + std::string(75 - longHost.size() - 2, '0') + "80";
    // 31 zeros this time, one more than the accepted text; nothing else differs.
    ASSERT_EQ(text75b.size(), 75u);
    bool ok = true;
    EXPECT_TRUE(AddressAllZero(fNetAddress::Parse(text75b.c_str(), &ok)));
    EXPECT_FALSE(ok);
}

TEST(NetAddress, RecordLayoutAndPrinting)
{
    bool ok = false;
    const fNetAddress a = fNetAddress::Parse("10.0.0.1:7", &ok);
    ASSERT_TRUE(ok);
    const uint8_t* b = a.Bytes();
    EXPECT_EQ(b[0] | (b[1] << 8), 2);  // family, little-endian field
    EXPECT_EQ(b[2], 0);                // port 7 in network order
    EXPECT_EQ(b[3], 7);
    // Bytes 4 to 7 hold the host in written order, so 10 comes first and 1 last.
    EXPECT_EQ(b[4], 10);
    EXPECT_EQ(b[7], 1);
    EXPECT_STREQ(fNetAddress::ToString(a).CStr(), "10.0.0.1:7");

    // A default address has length 0 and prints as an empty string.
    const fNetAddress empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_TRUE(fNetAddress::ToString(empty).IsEmpty());

    const fNetAddress v6 = fNetAddress::Parse("[fe80::1%1]:9", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(v6.Family(), 23);
    EXPECT_EQ(v6.Port(), 9);
}

TEST(NetAddress, HashIgnoresLetterCase)
{
    EXPECT_EQ(fNetAddress::HashText("[FE80::ABCD]:80"), fNetAddress::HashText("[fe80::abcd]:80"));
    EXPECT_NE(fNetAddress::HashText("[fe80::abcd]:80"), fNetAddress::HashText("[fe80::abce]:80"));
    // Empty text returns the starting value unchanged.
    EXPECT_EQ(fNetAddress::HashText(""), 5381u);
    // djb2 of "a": 5381 * 33 + 97.
    EXPECT_EQ(fNetAddress::HashText("A"), 5381u * 33u + 97u);

    bool ok = false;
    const fNetAddress upper = fNetAddress::Parse("[FE80::ABCD]:80", &ok);
    ASSERT_TRUE(ok);
    const fNetAddress lower = fNetAddress::Parse("[fe80::abcd]:80", &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fNetAddress::Hash(upper), fNetAddress::Hash(lower));
    // Ties the two hashes together: hashing an address equals hashing its printed form, so a
    // change to the printing also changes the hash.
    EXPECT_EQ(fNetAddress::Hash(upper), fNetAddress::HashText(fNetAddress::ToString(upper).CStr()));
}

TEST(NetAddress, EqualityComparesFamilyPortHostAndScope)
{
    bool ok = false;
    // Uses EXPECT because ASSERT cannot return from a lambda that yields a value.
    auto parse = [&](const char* text) {
        const fNetAddress a = fNetAddress::Parse(text, &ok);
        EXPECT_TRUE(ok) << text;
        return a;
    };
    EXPECT_TRUE(parse("1.2.3.4:80") == parse("1.2.3.4:80"));
    EXPECT_FALSE(parse("1.2.3.4:80") == parse("1.2.3.4:81"));
    EXPECT_FALSE(parse("1.2.3.4:80") == parse("1.2.3.5:80"));
    // Two spellings of one address are equal, since the parsed bytes are compared and not the
    // text.
    EXPECT_TRUE(parse("[::1]:80") == parse("[0:0::1]:80"));
    EXPECT_FALSE(parse("[::1]:80") == parse("[::2]:80"));
    EXPECT_FALSE(parse("[fe80::1%1]:80") == parse("[fe80::1%2]:80"));
    // An IPv4 address mapped into IPv6 keeps family 23 and so differs from the plain one with
    // family 2.
    EXPECT_FALSE(parse("[::ffff:1.2.3.4]:80") == parse("1.2.3.4:80"));

    // Bytes outside the compared fields (IPv6 flow information) do not matter.
    fNetAddress a = parse("[::1]:80");
    fNetAddress b = a;
    // In an IPv6 record byte 4 begins the flow information; in an IPv4 record the same byte begins
    // the host.
    b.Bytes()[4] = 0x5a;
    EXPECT_TRUE(a == b);
}

// The peer check that guards the request ending the host process: only
// addresses of this machine pass.
#include <gtest/gtest.h>

#include "net/netwire.h"

namespace {

// Runs a table of address texts through is_loopback_address and compares each answer with the
// expected one. The table pairs accepted spellings with near misses.
struct peer_case {
  const char* address;
  bool loopback;
};

// Accepted are 127.x.x.x, ::1 short or written out, and the IPv4-mapped form in either letter
// case. The text must be an address and nothing else: a blank, port, zone or host name makes it
// fail.
const peer_case cases[] = {
    {"127.0.0.1", true},
    {"127.0.0.2", true},
    {"127.255.255.254", true},
    {"127.1.2.3", true},
    {"::1", true},
    {"0:0:0:0:0:0:0:1", true},
    {"0000:0000:0000:0000:0000:0000:0000:0001", true},
    {"::ffff:127.0.0.1", true},
    {"::FFFF:127.9.9.9", true},
    {"128.0.0.1", false},
    {"126.255.255.255", false},
    {"10.0.0.1", false},
    {"192.168.1.127", false},
    {"0.0.0.0", false},
    {"255.255.255.255", false},
    {"::", false},
    {"::2", false},
    {"1::1", false},
    {"fe80::1", false},
    {"::ffff:10.0.0.1", false},
    {"::ffff:126.0.0.1", false},
    {"::127.0.0.1", false},  // the old IPv4-compatible form names no loopback
    {"2001:db8::1", false},
    {"", false},
    {"localhost", false},
    {"127.0.0", false},
    {"127.0.0.1.5", false},
    {"127.0.0.256", false},
    {"1127.0.0.1", false},
    {"127.0.0.1 ", false},
    {" 127.0.0.1", false},
    {"127.0.0.1:80", false},
    {"::1%lo", false},
    {"::1::", false},
    {"1:2:3:4:5:6:7:8:9", false},
    {"12345::1", false},
    {"g::1", false},
};

// The quotes in the message make blanks and the empty text visible.
TEST(PeerCheck, OnlyLoopbackAddressesPass) {
  for (const peer_case& c : cases) EXPECT_EQ(nevo::is_loopback_address(c.address), c.loopback) << '"' << c.address << '"';
}

}  // namespace

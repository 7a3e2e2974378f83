// The candidate roots of discovery. The probing itself binds the real preview ports and lives in
// discovery_ports_test.cpp, an executable of its own.
#include <gtest/gtest.h>

#include "axure/discovery.h"

namespace {

using namespace axure;
using namespace std::chrono_literals;

// "http://127.0.0.1:<port>/" for the ports first to last, in order.
std::vector<std::string> portRoots(int first, int last) {
    std::vector<std::string> roots;
    for (int port = first; port <= last; ++port) roots.push_back("http://127.0.0.1:" + std::to_string(port) + "/");
    return roots;
}

std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(DiscoveryAddresses, CallersAddressesFirstThenThePortsEachRootOnce) {
    const auto ports = portRoots(32767, 32786);
    ASSERT_EQ(ports.size(), 20u);
    struct Case {
        const char* name;
        std::vector<std::string> addresses;
        std::vector<std::string> candidates;
    } cases[] = {
        {"no addresses", {}, ports},
        {"a port address given again and another host name of a port",
         {"http://127.0.0.1:32767/start.html", "http://localhost:32768/"},
         joined({"http://127.0.0.1:32767/", "http://localhost:32768/"}, portRoots(32768, 32786))},
        {"the last port given first keeps its first place",
         {"http://127.0.0.1:32786/index.html#p=home"},
         joined({"http://127.0.0.1:32786/"}, portRoots(32767, 32785))},
        {"refused addresses are dropped",
         {"https://127.0.0.1:32767/", "http://example.com/", "http://[::1]:32767/", "http://user@127.0.0.1:1/", ""},
         ports},
        {"two pages of one prototype give one root, in the callers' order",
         {"http://localhost:1/proj/start.html?x=1", "http://127.0.0.1:2/", "http://localhost:1/proj/page_1.html"},
         joined({"http://localhost:1/proj/", "http://127.0.0.1:2/"}, ports)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(discoveryAddresses(c.addresses), c.candidates);
    }
}

TEST(DiscoveryAddresses, ShippedDeadlinesAreThreeAndTenSeconds) {
    // Tests shorten them through `discover`; the program must keep these.
    EXPECT_EQ(probeDeadlines.inspect, 3s);
    EXPECT_EQ(probeDeadlines.name, 10s);
}

}  // namespace

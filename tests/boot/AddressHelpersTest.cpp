/*
 * Checks how addresses are normalised, split and found in text, and how the machine's public
 * address is looked up. The first three tests are tables of inputs for string helpers. The others
 * write three page hosts into a resource, serve pages from loopback servers and call
 * GetLocationNetWorkIP, which tries the pages in order, then the stored locationNWIp, then the
 * host name's IPv4 address. The result is stored in the ChannelInfo singleton and so carries over
 * from one call to the next.
 */
#include "Boot/ChannelInfo.h"
#include "boot/BootServicesTest.h"
#include "engine/net/Dns.h"
#include "engine/net/HttpSettings.h"
#include "loopback/LoopbackServer.h"

using namespace Ostrin::RunTime::Boot;
using ostrin::test::BootTestAccess;
using ostrin::loopback::LoopbackServer;

namespace {

TEST(AddressHelpers, ToLoginHttpBase) {
    struct Case {
        std::optional<std::string> in;
        std::string out;
    };
    // Emptiness is judged before trimming, so blanks still get a prefix. The scheme is matched in
    // either case and kept as written, trailing slashes all go, and a scheme other than http or
    // https is treated as part of the host.
    const Case cases[] = {
        {std::nullopt, ""},
        {"", ""},
        {"   ", "http://"},
        {"HTTPS://Login.Example:8443//", "HTTPS://Login.Example:8443"},
        {"  http://a.b/  ", "http://a.b"},
        {"10.0.0.5:7001/", "http://10.0.0.5:7001"},
        {"ftp://a", "http://ftp://a"},
    };
    for (const auto& c : cases) EXPECT_EQ(ChannelInfo::ToLoginHttpBase(c.in), c.out) << c.in.value_or("<none>");
}

TEST(AddressHelpers, TryParseHostPort) {
    struct Case {
        std::optional<std::string> in;
        bool ok;
        std::optional<std::string> host;
        std::int32_t port;
    };
    // Without a colon, a host or a port text, no host is given. When only the number fails, the
    // host is: 99999999999 does not fit 32 bits, so the answer is false with "game.example" and
    // port 0. The last colon splits, which keeps "[::1]" whole, and a negative port is accepted.
    const Case cases[] = {
        {"http://game.example:8080", true, "game.example", 8080},
        {"HTTPS://game.example:8080", true, "game.example", 8080},
        {" game.example:8080 ", true, "game.example", 8080},
        {"game.example", false, std::nullopt, 0},
        {"game.example:", false, std::nullopt, 0},
        {":8080", false, std::nullopt, 0},
        {"game.example:http", false, "game.example", 0},
        {"game.example:99999999999", false, "game.example", 0},
        {"game.example:-5", true, "game.example", -5},
        {"game.example:+ 5", false, "game.example", 0},
        {"[::1]:9000", true, "[::1]", 9000},
        {"http://https://h:1", true, "https://h", 1},  // one prefix only
        {"", false, std::nullopt, 0},
        {std::nullopt, false, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.value_or("<none>"));
        // Stale values show that both outputs are overwritten on failure too.
        std::optional<std::string> host = "stale";
        std::int32_t port = 77;
        EXPECT_EQ(ChannelInfo::TryParseHostPort(c.in, host, port), c.ok);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
    }
}

TEST(AddressHelpers, FirstIPv4AddressInAText) {
    struct Case {
        const char* text;
        const char* ip;
    };
    const Case cases[] = {
        {"<p>Your IP: 8.8.4.4 and 1.1.1.1</p>", "8.8.4.4"},
        {"1.2.3.256", "1.2.3.25"},
        {"999.1.1.1", "99.1.1.1"},
        {"1234.5.6.78", "234.5.6.78"},
        {"001.002.003.004", ""},
        {"192.168.001.1", ""},
        {"1.2.3", ""},
        {"no address", ""},
        {"1.2.3.4.5", "1.2.3.4"},
        {"255.249.200.199", "255.249.200.199"},
    };
    for (const auto& c : cases) EXPECT_EQ(BootTestAccess::GetIPFromHtml(c.text), c.ip) << c.text;
}

class PublicAddressTest : public ostrin::test::BootServicesTest {
protected:
    // The server is gone when the constructor ends, which leaves a port where no page answers.
    PublicAddressTest() {
        LoopbackServer gone;
        closedHost = "127.0.0.1:" + std::to_string(gone.port());
    }
    // The extra certificate file is a static setting and would otherwise carry over into later
    // tests.
    ~PublicAddressTest() override { engine::HttpSettings::SetExtraCaFile(std::nullopt); }
    // Hosts go into the JSON unescaped, so they must not contain quotes or backslashes. A later
    // call replaces all three, and the next lookup uses the new ones.
    void UseHosts(const std::string& first, const std::string& second, const std::string& third) {
        WriteResource("BuildAddresses", R"({"publicIpHost1": ")" + first + R"(", "publicIpHost2": ")" + second +
                                            R"(", "publicIpHost3": ")" + third + R"("})");
    }
    static std::string HostOf(const LoopbackServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

    std::string closedHost;
};

TEST_F(PublicAddressTest, PagesAreTriedInOrderUntilOneShowsAnAddress) {
    LoopbackServer secure(LoopbackServer::Scheme::Https), plain, third;
    // Without this the client has no reason to accept the loopback server's certificate, and the
    // HTTPS page could not answer.
    engine::HttpSettings::SetExtraCaFile(secure.certificateFile());
    plain.Serve("/ips138.asp", "<p>\xC4\xE3\xB5\xC4IP: 203.0.113.9</p>");  // GBK text
    third.Serve("/static/customercare/yourip.asp", "198.51.100.1");

    UseHosts(closedHost, HostOf(plain), HostOf(third));
    auto& info = ChannelInfo::instance();
    EXPECT_EQ(info.GetLocationNetWorkIP(), "203.0.113.9");
    EXPECT_EQ(info.locationNWIp, "203.0.113.9");
    ASSERT_EQ(plain.requests().size(), 1u);
    EXPECT_EQ(plain.requests()[0].Header("User-Agent"),
              "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/68.0.3440.84 "
              "Safari/537.36");
    // The second page had an address, so the third was never asked.
    EXPECT_EQ(third.requests().size(), 0u);

    // The first page over HTTPS at its root wins when it answers; a page without an
    // address or with an error status counts as no answer.
    secure.Serve("/", "<html>client 192.0.2.44</html>");
    UseHosts(HostOf(secure), HostOf(plain), HostOf(third));
    // The address stored by the first lookup does not cut this one short: pages come before the
    // stored value.
    EXPECT_EQ(info.GetLocationNetWorkIP(), "192.0.2.44");
    secure.Serve("/", "no address here");
    plain.Serve("/ips138.asp", "down", {.status = 500});
    EXPECT_EQ(info.GetLocationNetWorkIP(), "198.51.100.1");
    EXPECT_EQ(info.locationNWIp, "198.51.100.1");
    // Pages that fail are an expected case and leave neither errors nor warnings in the log.
    EXPECT_EQ(log.Count(engine::LogType::Error) + log.Count(engine::LogType::Warning), 0u);
}

TEST_F(PublicAddressTest, WithoutAnyPageTheStoredThenTheHostNamesAddressAnswers) {
    UseHosts(closedHost, closedHost, closedHost);
    auto& info = ChannelInfo::instance();
    info.locationNWIp = "203.0.113.7";
    EXPECT_EQ(info.GetLocationNetWorkIP(), "203.0.113.7");

    // With nothing stored, only the host name is left to ask.
    info.locationNWIp.reset();
    std::optional<std::string> expected;
    std::vector<engine::IPAddress> addresses;
    try {
        addresses = engine::Dns::GetHostAddresses(engine::Dns::GetHostName());
    } catch (const std::runtime_error&) {
        // On a machine whose own name does not resolve, the lookup must let the failure through,
        // and there is no address left to compare.
        EXPECT_THROW(info.GetLocationNetWorkIP(), std::runtime_error);
        return;
    }
    // The first IPv4 entry counts; if there is none, expected stays empty and the lookup must
    // answer empty as well.
    for (const auto& address : addresses) {
        if (address.family == engine::AddressFamily::InterNetwork) {
            expected = address.text;
            break;
        }
    }
    EXPECT_EQ(info.GetLocationNetWorkIP(), expected);
    EXPECT_EQ(info.locationNWIp, expected);
}

}  // namespace

/*
 * Drives the blocking WebClient and the Dns lookups against loopback servers, without an engine
 * loop. The tests register canned answers, download them, then look at the text, at the exception
 * raised, or at the requests the server recorded. The response size limit is a static setting
 * shared by the whole process, so the test that lowers it also puts it back.
 */
#include <gtest/gtest.h>

#include "engine/net/Dns.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/WebClient.h"
#include "engine/net/WebRequest.h"
#include "loopback/LoopbackServer.h"

using namespace engine;
using ostrin::loopback::LoopbackServer;

namespace {

constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/68.0.3440.84 Safari/537.36";

TEST(WebClientTest, DownloadsAPageWithHeadersAndDecodesItsCodePage) {
    LoopbackServer server;
    server.Serve("/ip.asp", "<p>\xC4\xE3\xB5\xC4IP: 10.1.2.3</p>");  // 你的IP in GBK
    WebClient client;
    client.headers = {{"User-Agent", kUserAgent}};
    // In GBK the two characters are the byte pairs C4 E3 and B5 C4; in UTF-8 they take three bytes
    // each. The ASCII part is the same in both.
    EXPECT_EQ(client.DownloadString(server.Url("/ip.asp"), "gbk"), "<p>\xE4\xBD\xA0\xE7\x9A\x84IP: 10.1.2.3</p>");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].Header("User-Agent"), kUserAgent);
    EXPECT_EQ(server.requests()[0].Header("Authorization"), "");
}

TEST(WebClientTest, EveryFailureRaises) {
    LoopbackServer server;
    server.Serve("/gone", "missing", {.status = 404});
    server.Serve("/bad-utf8", "\xFF\xFE");
    int closedPort;
    {
        // Borrows a port and gives it back at the end of the scope, which leaves a port number
        // with no listener behind it.
        LoopbackServer gone;
        closedPort = gone.port();
    }
    WebClient client;
    try {
        client.DownloadData(server.Url("/gone"));
        ADD_FAILURE() << "no failure for an error status";
    } catch (const WebRequestException& failure) {
        EXPECT_EQ(failure.result, WebRequestResult::ProtocolError);
        EXPECT_EQ(failure.responseCode, 404);
        EXPECT_EQ(failure.text, "missing");
    }
    EXPECT_THROW(client.DownloadData("http://127.0.0.1:" + std::to_string(closedPort) + "/"), WebRequestException);
    // The download itself succeeds. The failure comes from decoding, as the byte FF cannot occur
    // in UTF-8.
    EXPECT_THROW(client.DownloadString(server.Url("/bad-utf8"), "utf-8"), std::runtime_error);
    const auto before = server.requests().size();
    EXPECT_THROW(client.DownloadString(server.Url("/gone"), "no-such-code-page"), std::runtime_error);
    EXPECT_EQ(server.requests().size(), before);  // the code page is looked up first
}

TEST(WebClientTest, SlowEndlessOrRedirectedPagesAreBounded) {
    LoopbackServer server;
    LoopbackServer other;
    // 100 bytes at one per 0.2 s take about 20 s, far beyond the 1 s timeout set below, although
    // data keeps arriving.
    server.Serve("/drip", std::string(100, 'x'), {.dripBytes = 1, .dripIntervalSeconds = 0.2});
    server.Serve("/endless", std::string(100000, 'x'), {.endless = true});
    server.Serve("/moved", "", {.status = 302, .location = other.Url("/page")});
    other.Serve("/page", "<p>1.2.3.4</p>");
    // 1 << 20 is the 1048576 that the error text for the endless page must name.
    HttpSettings::SetMaxInMemoryResponseBytes(1 << 20);
    WebClient client;
    client.headers = {{"User-Agent", kUserAgent}};
    client.timeout = 1;
    struct Case {
        const char* path;
        WebRequestResult result;
        const char* errorFragment;
    };
    for (const Case& c : {Case{"/drip", WebRequestResult::ConnectionError, "timed out"},
                          Case{"/endless", WebRequestResult::DataProcessingError, "more than 1048576 bytes"}}) {
        SCOPED_TRACE(c.path);
        try {
            client.DownloadData(server.Url(c.path));
            ADD_FAILURE() << "no failure";
        } catch (const WebRequestException& failure) {
            EXPECT_EQ(failure.result, c.result);
            EXPECT_NE(failure.error.find(c.errorFragment), std::string::npos) << failure.error;
        }
    }
    // Back to 64 MiB before the redirect part, and for the tests that run later in this process.
    HttpSettings::SetMaxInMemoryResponseBytes(std::uint64_t(64) << 20);

    // Another origin gets the page request without the client's headers.
    EXPECT_EQ(client.DownloadString(server.Url("/moved"), "utf-8"), "<p>1.2.3.4</p>");
    // The second server must have been asked once, or the header check below would have no request
    // to look at.
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(other.requests()[0].Header("User-Agent"), "");
}

TEST(DnsTest, ResolvesNamesToAddressesWithFamilyAndText) {
    EXPECT_FALSE(Dns::GetHostName().empty());
    const auto v4 = Dns::GetHostAddresses("127.0.0.1");
    ASSERT_EQ(v4.size(), 1u);
    EXPECT_EQ(v4[0].family, AddressFamily::InterNetwork);
    EXPECT_EQ(v4[0].text, "127.0.0.1");
    const auto v6 = Dns::GetHostAddresses("::1");
    ASSERT_EQ(v6.size(), 1u);
    EXPECT_EQ(v6[0].family, AddressFamily::InterNetworkV6);
    EXPECT_EQ(v6[0].text, "::1");
    bool loopback = false;
    // The name may resolve to several addresses, ::1 among them, so one match anywhere in the list
    // is enough.
    for (const auto& address : Dns::GetHostAddresses("localhost")) loopback = loopback || address.text == "127.0.0.1";
    EXPECT_TRUE(loopback);
    EXPECT_THROW(Dns::GetHostAddresses(""), std::runtime_error);
}

}  // namespace

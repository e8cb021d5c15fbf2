#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "engine/core/FileIo.h"
#include "engine/core/RoutineHost.h"
#include "engine/core/Task.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/WebRequest.h"
#include "support/EngineTest.h"
#include "support/HttpTestServer.h"

using namespace engine;
using ostrin::test::Fault;
using ostrin::test::HttpTestServer;

namespace {

std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 26) % 26);
    return text;
}

class WebRequestTest : public ostrin::test::EngineTest {
protected:
    ~WebRequestTest() override { HttpSettings::SetStallTimeoutSeconds(30); }

    // Sends the request and steps frames until it has ended.
    void Run(WebRequest& request) {
        auto operation = request.SendWebRequest();
        ASSERT_TRUE(loop->StepUntil([&] { return operation.isDone(); })) << request.url();
    }

    HttpTestServer server;
};

TEST_F(WebRequestTest, GetToMemorySendsHeadersInOrderAndGivesTheAnswer) {
    const std::string body = Pattern(300000);
    server.Serve("/data", body);
    auto request = WebRequest::Get(server.Url("/data?v=1"));
    request->SetRequestHeader("X-Token", "");
    request->SetRequestHeader("X-Timestamp", "1700000000");
    request->SetRequestHeader("A-Last", "z");
    request->SetRequestHeader("x-token", "replaced");  // same name: replaced in its place
    Run(*request);

    EXPECT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_EQ(request->responseCode(), 200);
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->text(), body);
    EXPECT_EQ(request->downloadedBytes(), body.size());
    EXPECT_EQ(request->GetResponseHeader("content-length"), std::to_string(body.size()));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/data?v=1");
    std::vector<std::string> sentOrder;
    for (const auto& [name, value] : seen.headers) {
        if (name.starts_with("X-") || name.starts_with("x-") || name.starts_with("A-")) sentOrder.push_back(name + "=" + value);
    }
    EXPECT_EQ(sentOrder, (std::vector<std::string>{"X-Token=replaced", "X-Timestamp=1700000000", "A-Last=z"}));
}

TEST_F(WebRequestTest, EmptyHeaderValueIsSentAndNoContentTypeIsMadeUp) {
    server.Serve("/post", "ok");
    auto request = WebRequest::Post(server.Url("/post"), {'{', '}', 0, 1});
    request->SetRequestHeader("X-Token", "");
    Run(*request);
    ASSERT_EQ(request->result(), WebRequestResult::Success);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body, std::string("{}\0\1", 4));
    EXPECT_EQ(seen.Header("Content-Type"), "");
    EXPECT_EQ(seen.Header("Expect"), "");
    bool tokenSent = false;
    for (const auto& header : seen.headers) tokenSent = tokenSent || (header.first == "X-Token" && header.second.empty());
    EXPECT_TRUE(tokenSent);

    auto typed = WebRequest::Post(server.Url("/post"), {'x'});
    typed->SetRequestHeader("Content-Type", "application/json; charset=utf-8");
    Run(*typed);
    EXPECT_EQ(server.requests()[1].Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(WebRequestTest, HeadGivesContentLengthWithoutBody) {
    WriteFileBytes(temp / "big.bin", Pattern(123456));
    server.ServeFile("/big.bin", temp / "big.bin");
    auto request = WebRequest::Head(server.Url("/big.bin"));
    Run(*request);
    EXPECT_EQ(request->result(), WebRequestResult::Success);
    EXPECT_EQ(request->GetResponseHeader("Content-Length"), "123456");
    EXPECT_TRUE(request->data().empty());
    EXPECT_EQ(server.requests()[0].method, "HEAD");
}

TEST_F(WebRequestTest, ResultKindsCodesAndErrorTexts) {
    server.Serve("/missing", "no such page", {.status = 404});
    server.Serve("/cut", Pattern(5000), {.cutAfterBytes = 1000});
    server.Serve("/short", Pattern(500), {.contentLength = 5000});
    server.Serve("/file", Pattern(100));
    int closedPort;
    {
        HttpTestServer gone;
        closedPort = gone.port();
    }
    struct Case {
        const char* name;
        std::string url;
        std::optional<std::filesystem::path> file;
        WebRequestResult result;
        long code;
        const char* errorFragment;
    };
    const Case cases[] = {
        {"error status", server.Url("/missing"), {}, WebRequestResult::ProtocolError, 404, "HTTP/1.1 404 Not Found"},
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/x", {}, WebRequestResult::ConnectionError, 0, ""},
        {"cut mid-body", server.Url("/cut"), {}, WebRequestResult::ConnectionError, 200, ""},
        {"body shorter than announced", server.Url("/short"), {}, WebRequestResult::ConnectionError, 200, ""},
        {"file cannot be made", server.Url("/file"), temp / "no-folder" / "f", WebRequestResult::DataProcessingError, 0,
         "no-folder"},
        {"disk full", server.Url("/file"), "/dev/full", WebRequestResult::DataProcessingError, 200, "Disk full"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(c.url);
        if (c.file) request->DownloadToFile(*c.file);
        Run(*request);
        EXPECT_EQ(request->result(), c.result);
        EXPECT_EQ(request->responseCode(), c.code);
        EXPECT_FALSE(request->error().empty());
        EXPECT_NE(request->error().find(c.errorFragment), std::string::npos) << request->error();
    }
}

TEST_F(WebRequestTest, TimeOutAndStallGuardEndAsConnectionErrorsOnTheLoopClock) {
    server.Serve("/late", "late", {.delaySeconds = 120});
    server.Serve("/stalls", Pattern(100), {.dripBytes = 10, .dripIntervalSeconds = 120});
    server.Serve("/drips", Pattern(60), {.dripBytes = 10, .dripIntervalSeconds = 0.02});
    HttpSettings::SetStallTimeoutSeconds(2);

    auto late = WebRequest::Get(server.Url("/late"));
    late->timeout = 1;
    const double start = loop->realtimeSinceStartup();
    Run(*late);
    EXPECT_EQ(late->result(), WebRequestResult::ConnectionError);
    EXPECT_NE(late->error().find("timed out"), std::string::npos) << late->error();
    EXPECT_GE(loop->realtimeSinceStartup() - start, 1.0);

    auto stalls = WebRequest::Get(server.Url("/stalls"));
    Run(*stalls);
    EXPECT_EQ(stalls->result(), WebRequestResult::ConnectionError);
    EXPECT_NE(stalls->error().find("timeout"), std::string::npos) << stalls->error();
    EXPECT_EQ(stalls->downloadedBytes(), 10u);

    // Bytes that keep coming keep a slow transfer alive, however fast frames are stepped.
    auto drips = WebRequest::Get(server.Url("/drips"));
    Run(*drips);
    EXPECT_EQ(drips->result(), WebRequestResult::Success) << drips->error();
    EXPECT_EQ(drips->text(), Pattern(60));
}

TEST_F(WebRequestTest, RangeRequestAppendsToExistingFileAndDigestsTheWholeFile) {
    const std::string content = Pattern(3 * 1024 * 1024 + 17);
    WriteFileBytes(temp / "source.bin", content);
    server.ServeFile("/source.bin", temp / "source.bin");
    const std::size_t prefix = 2 * 1024 * 1024 + 5;  // larger than one read block of the worker
    for (DigestKind kind : {DigestKind::MD5, DigestKind::SHA256}) {
        SCOPED_TRACE(kind == DigestKind::MD5 ? "MD5" : "SHA-256");
        const auto target = temp / "partial.bin";
        WriteFileBytes(target, content.substr(0, prefix));
        auto request = WebRequest::Get(server.Url("/source.bin"));
        request->SetRequestHeader("Range", "bytes=" + std::to_string(prefix) + "-");
        request->DownloadToFile(target, kind);
        Run(*request);
        EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
        EXPECT_EQ(request->responseCode(), 206);
        EXPECT_EQ(request->downloadedBytes(), content.size() - prefix);
        EXPECT_TRUE(request->data().empty());
        EXPECT_EQ(ReadFileText(target), content);
        EXPECT_EQ(request->fileDigest(), Digest::Hex(kind, content));
    }
}

TEST_F(WebRequestTest, FileIsCreatedWhenMissingAndNeverTruncated) {
    server.Serve("/whole", "0123456789", {.ignoreRanges = true});
    server.Serve("/gone", "not found page", {.status = 404});
    const auto target = temp / "f.bin";

    auto first = WebRequest::Get(server.Url("/whole"));
    first->DownloadToFile(target, DigestKind::MD5);
    Run(*first);
    EXPECT_EQ(ReadFileText(target), "0123456789");
    EXPECT_EQ(first->fileDigest(), Digest::Hex(DigestKind::MD5, std::string_view("0123456789")));

    // A server that ignores the range sends everything again: it is appended.
    auto again = WebRequest::Get(server.Url("/whole"));
    again->SetRequestHeader("Range", "bytes=10-");
    again->DownloadToFile(target);
    Run(*again);
    EXPECT_EQ(again->responseCode(), 200);
    EXPECT_EQ(ReadFileText(target), "01234567890123456789");

    // The body of an error status never reaches the file.
    auto error = WebRequest::Get(server.Url("/gone"));
    error->DownloadToFile(target, DigestKind::MD5);
    Run(*error);
    EXPECT_EQ(error->result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(error->text(), "not found page");
    EXPECT_EQ(error->fileDigest(), "");
    EXPECT_EQ(ReadFileText(target), "01234567890123456789");
}

TEST_F(WebRequestTest, RequestConversionRaisesTheFailureRecord) {
    server.Serve("/fails", "server says no", {.status = 500});
    server.Serve("/blank", " \r\n\t", {.status = 503});
    server.Serve("/ok", "fine");
    struct Case {
        const char* path;
        const char* message;  // "" = no failure
    };
    for (const Case& c : {Case{"/fails", "HTTP/1.1 500 Internal Server Error\nserver says no"},
                          Case{"/blank", "HTTP/1.1 503 Service Unavailable"}, Case{"/ok", ""}}) {
        SCOPED_TRACE(c.path);
        auto request = WebRequest::Get(server.Url(c.path));
        auto routine = [](WebRequest& r) -> Task<void> { co_await r.SendWebRequest().ThrowOnFailure(); };
        auto task = routine(*request);
        ASSERT_TRUE(loop->StepUntil([&] { return task.IsCompleted(); }));
        if (*c.message == '\0') {
            EXPECT_FALSE(task.IsFaulted());
            continue;
        }
        try {
            task.Result();
            ADD_FAILURE() << "no failure raised";
        } catch (const WebRequestException& failure) {
            EXPECT_STREQ(failure.what(), c.message);
            EXPECT_EQ(failure.result, WebRequestResult::ProtocolError);
            EXPECT_EQ(failure.responseCode, request->responseCode());
            EXPECT_EQ(failure.text, request->text());
        }
    }

    // Awaited plainly, the same failure ends the wait normally.
    auto plain = WebRequest::Get(server.Url("/fails"));
    auto routine = [](WebRequest& r) -> Task<void> { co_await r.SendWebRequest(); };
    auto task = routine(*plain);
    ASSERT_TRUE(loop->StepUntil([&] { return task.IsCompleted(); }));
    EXPECT_FALSE(task.IsFaulted());
    EXPECT_EQ(plain->result(), WebRequestResult::ProtocolError);
}

TEST_F(WebRequestTest, AbortEndsTheRequestAndResumesItsAwaiter) {
    server.Serve("/late", "late", {.delaySeconds = 120});
    auto request = WebRequest::Get(server.Url("/late"));
    bool resumed = false;
    auto routine = [](WebRequest& r, bool& flag) -> Task<void> {
        co_await r.SendWebRequest();
        flag = true;
    };
    auto task = routine(*request, resumed);
    loop->StepFrames(3);
    EXPECT_FALSE(request->isDone());
    request->Abort();
    EXPECT_TRUE(resumed);
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");

    // An unsent request can be aborted too; it can then no longer be sent.
    auto unsent = WebRequest::Get(server.Url("/late"));
    unsent->Abort();
    EXPECT_TRUE(unsent->isDone());
    EXPECT_THROW(unsent->SendWebRequest(), std::logic_error);
}

TEST_F(WebRequestTest, DestroyingAnAwaitingRoutineReleasesItsRequest) {
    server.Serve("/late", "late", {.delaySeconds = 120});
    for (bool raising : {false, true}) {
        SCOPED_TRACE(raising ? "request conversion" : "plain");
        auto request = WebRequest::Get(server.Url("/late"));
        auto routine = [](WebRequest& r, bool raise) -> Task<void> {
            if (raise) {
                co_await r.SendWebRequest().ThrowOnFailure();
            } else {
                co_await r.SendWebRequest();
            }
            ADD_FAILURE() << "a stopped routine was resumed";
        };
        RoutineHandle handle = loop->routines().StartRoutine(routine(*request, raising));
        loop->StepFrames(2);
        loop->routines().StopRoutine(handle);
        EXPECT_TRUE(request->isDone());
        EXPECT_EQ(request->error(), "Request aborted");
        loop->StepFrames(2);
    }
}

TEST_F(WebRequestTest, ManyRequestsAtOnceCompleteOnTheMainThread) {
    constexpr int kCount = 24;
    for (int i = 0; i < kCount; ++i) server.Serve("/f" + std::to_string(i), Pattern(20000 + i));
    const auto mainThread = std::this_thread::get_id();
    int finished = 0;
    auto routine = [](std::string url, std::size_t size, int& count, std::thread::id main) -> Task<void> {
        auto request = WebRequest::Get(std::move(url));
        co_await request->SendWebRequest();
        EXPECT_EQ(std::this_thread::get_id(), main);
        EXPECT_TRUE(request->text() == Pattern(size)) << ToString(request->result()) << " " << request->error() << " "
                                                      << request->responseCode() << " " << request->text().size();
        ++count;
    };
    for (int i = 0; i < kCount; ++i) {
        loop->routines().StartRoutine(routine(server.Url("/f" + std::to_string(i)), 20000 + i, finished, mainThread));
    }
    ASSERT_TRUE(loop->StepUntil([&] { return finished == kCount; }));
}

TEST_F(WebRequestTest, QueueRunsAtMostItsLimitAndCountsDeadlinesFromTheStart) {
    std::atomic<int> running{0}, mostAtOnce{0};
    server.Handle("/slow", [&](const httplib::Request&, httplib::Response& response) {
        const int now = ++running;
        for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        --running;
        response.set_content("done", "text/plain");
    });
    // Each answer takes longer in loop time than half the stall guard, and the last
    // requests wait longer than the whole guard before their turn.
    HttpSettings::SetStallTimeoutSeconds(3);
    WebRequestQueue queue(2);
    std::vector<std::unique_ptr<WebRequest>> requests;
    for (int i = 0; i < 8; ++i) {
        requests.push_back(WebRequest::Get(server.Url("/slow")));
        requests.back()->SendWebRequest(queue);
    }
    ASSERT_TRUE(loop->StepUntil([&] {
        return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
    }));
    for (auto& request : requests) EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    EXPECT_EQ(mostAtOnce, 2);
}

TEST_F(WebRequestTest, HttpsAcceptsTheTestCertificateAndRefusesAnUnknownOne) {
    HttpTestServer trusted(HttpTestServer::Scheme::Https);
    HttpTestServer unknown(HttpTestServer::Scheme::Https);
    trusted.Serve("/a", "secret");
    unknown.Serve("/a", "secret");
    HttpSettings::SetExtraCaFile(trusted.certificateFile());

    auto good = WebRequest::Get(trusted.Url("/a"));
    Run(*good);
    EXPECT_EQ(good->result(), WebRequestResult::Success) << good->error();
    EXPECT_EQ(good->text(), "secret");

    auto refused = WebRequest::Get(unknown.Url("/a"));
    Run(*refused);
    EXPECT_EQ(refused->result(), WebRequestResult::ConnectionError);
    EXPECT_NE(refused->error().find("certificate"), std::string::npos) << refused->error();
    EXPECT_EQ(unknown.RequestCount("/a"), 0u);
    HttpSettings::SetExtraCaFile(std::nullopt);
}

TEST_F(WebRequestTest, RefusesAddressesAndHeadersThatCouldForgeARequest) {
    EXPECT_THROW(WebRequest::Get("/relative")->SendWebRequest(), std::invalid_argument);
    EXPECT_THROW(WebRequest::Get("file:///etc/passwd")->SendWebRequest(), std::invalid_argument);
    auto request = WebRequest::Get(server.Url("/x"));
    EXPECT_THROW(request->SetRequestHeader("X-A", "1\r\nX-Injected: 2"), std::invalid_argument);
    EXPECT_THROW(request->SetRequestHeader("Bad Name", "1"), std::invalid_argument);
    EXPECT_THROW(request->SetRequestHeader("", "1"), std::invalid_argument);
    EXPECT_THROW(HttpSettings::SetExtraCaFile(temp / "none.pem"), std::runtime_error);
}

}  // namespace

/*
 * Runs WebRequest against real loopback HTTP and HTTPS servers while the test steps the engine
 * loop by hand. A test registers answers, sends a request, steps frames until it is done, then
 * checks the result, the body or file, and what the server recorded. Server handlers run on other
 * threads, so timing tests hold answers at a Gate and move the loop clock only while the server is
 * known to be waiting. HttpSettings is shared by the process: the fixture's destructor restores
 * time and size limits, and the tests that add a CA file remove it themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "engine/core/FileIo.h"
#include "engine/core/RoutineHost.h"
#include "engine/core/Task.h"
#include "engine/net/HttpSettings.h"
#include "engine/net/WebRequest.h"
#include "support/EngineTest.h"
#include "loopback/LoopbackServer.h"

using namespace engine;
using ostrin::loopback::Fault;
using ostrin::loopback::LoopbackServer;

namespace {

// Makes a repeatable body of lower-case letters. The step of 7 repeats after 26 letters, and i /
// 26 shifts each further row by one, so index 0 gives 'a', 1 gives 'h' and 26 gives 'b'. The text
// repeats only after 676 letters, which makes lost or misplaced blocks show. A shorter pattern is
// a prefix of a longer one.
std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 26) % 26);
    return text;
}

// Answers the server holds until the test lets them go, so that their pace follows the
// loop clock and not how fast this machine happens to run. A held answer gives up after
// a while, so a failing test never hangs its server.
class Gate {
public:
    // Server thread: takes the next ticket and waits until it is let through.
    bool Pass() {
        std::unique_lock lock(mutex_);
        // Tickets count from 0, so Allow(2) lets tickets 0 and 1 through.
        const int ticket = arrived_++;
        changed_.notify_all();
        // The predicate is tested before the first wait, so a ticket that is already allowed does
        // not block. The result is false if 30 s pass without permission.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return ticket < allowed_; });
    }
    // Lets the first count tickets through.
    void Allow(int count) {
        std::lock_guard lock(mutex_);
        // Sets a running total and does not add to it: a caller that let 2 through and wants 2
        // more passes 4.
        allowed_ = count;
        // Wakes every waiter, because several handlers may be held with different tickets and a
        // single wake-up could reach one that is not allowed yet.
        changed_.notify_all();
    }
    int arrived() const {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0, allowed_ = 0;
};

class WebRequestTest : public ostrin::test::EngineTest {
protected:
    // The setters are static and outlive a test. Restoring here rather than at the end of a test
    // body also covers a body that a failed ASSERT left early.
    ~WebRequestTest() override {
        HttpSettings::SetStallTimeoutSeconds(30);
        HttpSettings::SetLowSpeedLimit(512, 60);
        HttpSettings::SetMaxInMemoryResponseBytes(std::uint64_t(64) << 20);
    }

    // Sends the request and steps frames until it has ended.
    void Run(WebRequest& request) {
        auto operation = request.SendWebRequest();
        // A failed ASSERT leaves only this helper, so the calling test still goes on to its own
        // checks.
        ASSERT_TRUE(loop->StepUntil([&] { return operation.isDone(); })) << request.url();
    }
    // Waits for the network with the loop clock stopped: no deadline can pass meanwhile.
    bool AwaitFrozen(const std::function<bool()>& done) { return loop->StepUntil(done, 0.0); }
    // Moves the loop clock on by seconds while the server holds its answers, and lets at
    // least a tenth of that pass on the wall clock, which deadlines also heed.
    void Advance(double seconds) {
        // Taken before the frames run, so their own wall time counts towards the tenth.
        // Advance(1.5) makes 60 frames of 0.025 s and lasts at least 0.15 s of real time.
        const auto wallUntil = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds / 10);
        constexpr int kFrames = 60;
        loop->StepFrames(kFrames, seconds / kFrames);
        // Waits out the rest with zero-length frames, which keeps the loop clock at exactly the
        // seconds asked for.
        loop->StepUntil([&] { return std::chrono::steady_clock::now() >= wallUntil; }, 0.0);
    }

    // The framework builds a new fixture for each test, so recorded requests and counts start from
    // nothing and requests()[0] is the test's own first request.
    LoopbackServer server;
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
    // Asked for in lower case, to show that the lookup of a response header ignores case.
    EXPECT_EQ(request->GetResponseHeader("content-length"), std::to_string(body.size()));

    ASSERT_EQ(server.requests().size(), 1u);
    const auto seen = server.requests()[0];
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.target, "/data?v=1");
    std::vector<std::string> sentOrder;
    for (const auto& [name, value] : seen.headers) {
        // Keeps just the headers set above, as the list also holds what the client adds, such as
        // Host. The replaced header must stay first and keep its first spelling, X-Token.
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
    // The explicit length is needed: built from the literal alone, the string would end at the
    // zero byte and hold 2 bytes instead of 4.
    EXPECT_EQ(seen.body, std::string("{}\0\1", 4));
    EXPECT_EQ(seen.Header("Content-Type"), "");
    EXPECT_EQ(seen.Header("Expect"), "");
    // Walks the recorded list itself, so that a header sent with no value can be told from one
    // that was not sent.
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
    // The length above describes the file, yet no byte of it may arrive, since an answer to HEAD
    // has no body.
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
        // Lives just long enough to yield a port number on which nothing listens afterwards, for
        // the refused connection below.
        LoopbackServer gone;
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
    // The code shows how far a request came: 0 if it failed before a status was taken, as with a
    // refused connection or a file that cannot be opened, and 200 if it broke later. Writes to
    // /dev/full fail on Linux as if the disk were full, which gives a write error after the file
    // was opened.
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
    // 120 s is far beyond the limits set below, so for both answers it must be the client that
    // ends the request.
    server.Serve("/late", "late", {.delaySeconds = 120});
    server.Serve("/stalls", Pattern(100), {.dripBytes = 10, .dripIntervalSeconds = 120});
    Gate drip;
    server.Handle("/drips", [&](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
            // The offset is the number of bytes written so far. After six blocks of 10 it reaches
            // 60 and the answer ends without taking another ticket. If the gate gives up, the
            // answer ends early and the text comparison fails.
            if (offset >= 60 || !drip.Pass()) {
                sink.done();
                return true;
            }
            // The temporary string lives until the end of this statement, so the pointer into it
            // stays valid during the write.
            sink.write(Pattern(60).data() + offset, 10);
            return true;
        });
    });
    // Longer than the 1.5 s between two blocks of the drip, but much shorter than the 9 s that all
    // six take together.
    HttpSettings::SetStallTimeoutSeconds(2);

    auto late = WebRequest::Get(server.Url("/late"));
    late->timeout = 1;
    const double start = loop->realtimeSinceStartup();
    Run(*late);
    EXPECT_EQ(late->result(), WebRequestResult::ConnectionError);
    EXPECT_NE(late->error().find("timed out"), std::string::npos) << late->error();
    EXPECT_GE(loop->realtimeSinceStartup() - start, 1.0);

    // The clock moves only once the first bytes are in: then nothing more comes.
    auto stalls = WebRequest::Get(server.Url("/stalls"));
    auto stalling = stalls->SendWebRequest();
    ASSERT_TRUE(AwaitFrozen([&] { return stalls->downloadedBytes() == 10u; }));
    // The clock runs again here, and with no further bytes the 2 s guard is what ends the request.
    ASSERT_TRUE(loop->StepUntil([&] { return stalling.isDone(); }));
    EXPECT_EQ(stalls->result(), WebRequestResult::ConnectionError);
    EXPECT_NE(stalls->error().find("timeout"), std::string::npos) << stalls->error();
    EXPECT_EQ(stalls->downloadedBytes(), 10u);

    // Bytes that keep coming keep a transfer alive far longer than the guard: one block
    // after each 1.5 s of loop time, six in all.
    auto drips = WebRequest::Get(server.Url("/drips"));
    auto operation = drips->SendWebRequest();
    for (int block = 1; block <= 6; ++block) {
        // Both halves matter. The server must be holding the next block, and the bytes of the
        // previous one must have been taken in. Otherwise two pauses could run together, 3 s
        // against a guard of 2 s, and the transfer would be ended wrongly.
        ASSERT_TRUE(AwaitFrozen([&] { return drip.arrived() == block && drips->downloadedBytes() == 10u * (block - 1); }));
        Advance(1.5);
        ASSERT_FALSE(operation.isDone()) << drips->error();
        // Released only after the check that the request is still running, so the pause has fully
        // passed before new bytes can arrive.
        drip.Allow(block);
    }
    ASSERT_TRUE(AwaitFrozen([&] { return operation.isDone(); }));
    EXPECT_EQ(drips->result(), WebRequestResult::Success) << drips->error();
    EXPECT_EQ(drips->text(), Pattern(60));
}

TEST_F(WebRequestTest, SlowDripEndsAtTheLowSpeedLimitOnTheLoopClock) {
    server.Serve("/one-a-second", Pattern(100), {.dripBytes = 1, .dripIntervalSeconds = 1});
    // 10 bytes every 0.02 s is about 500 a second, far above the floor of 10 set next.
    server.Serve("/drips", Pattern(60), {.dripBytes = 10, .dripIntervalSeconds = 0.02});
    HttpSettings::SetLowSpeedLimit(10, 5);

    // Each byte comes well within the stall guard, but 5 s at 1 byte a second is too slow.
    auto slow = WebRequest::Get(server.Url("/one-a-second"));
    const double start = loop->realtimeSinceStartup();
    Run(*slow);
    EXPECT_EQ(slow->result(), WebRequestResult::ConnectionError);
    EXPECT_NE(slow->error().find("timeout: fewer than 10 bytes a second over 5 s"), std::string::npos) << slow->error();
    EXPECT_GE(loop->realtimeSinceStartup() - start, 5.0);
    // The whole body would take about 100 s, so the limit must have ended the transfer part of the
    // way through.
    EXPECT_LT(slow->downloadedBytes(), 100u);

    // A transfer above the floor goes on.
    auto fast = WebRequest::Get(server.Url("/drips"));
    Run(*fast);
    EXPECT_EQ(fast->result(), WebRequestResult::Success) << fast->error();
}

TEST_F(WebRequestTest, AnswersOutgrowingTheirLimitEndWithBoundedMemory) {
    server.Serve("/endless", Pattern(100000), {.endless = true});
    server.Serve("/big", Pattern(300000));
    server.Serve("/endless-404", Pattern(100000), {.status = 404, .endless = true});
    // Below the 300000 bytes of /big. The row that allows exactly 300000 can therefore pass only
    // if a limit on the request replaces this one, even when it is the larger.
    HttpSettings::SetMaxInMemoryResponseBytes(250000);
    const auto unchanged = temp / "kept.bin";
    WriteFileBytes(unchanged, "before");
    struct Case {
        const char* name;
        const char* path;
        std::uint64_t requestLimit;  // 0: the host setting
        std::optional<std::filesystem::path> file;
        WebRequestResult result;
        const char* errorFragment;
        std::size_t kept;           // bytes of the body kept in memory
        // Upper bound on what may be received before the request ends. For an endless error body
        // it is looser than the part kept in memory.
        std::uint64_t mostReceived;
    };
    // An ordinary body over its limit is dropped whole and the result is DataProcessingError. An
    // error status keeps its ProtocolError however long its body is, and a prefix of that body
    // stays readable, even when a file was named for the download.
    const Case cases[] = {
        {"endless, request limit", "/endless", 1 << 20, {}, WebRequestResult::DataProcessingError,
         "more than 1048576 bytes", 0, 1 << 20},
        {"endless, host limit", "/endless", 0, {}, WebRequestResult::DataProcessingError, "more than 250000 bytes", 0,
         250000},
        // The announced length is refused before any of the body is read.
        {"announced a little too long", "/big", 299999, {}, WebRequestResult::DataProcessingError, "more than 299999",
         0, 0},
        {"exactly at the limit", "/big", 300000, {}, WebRequestResult::Success, "", 300000, 300000},
        {"endless error body", "/endless-404", 0, {}, WebRequestResult::ProtocolError, "404 Not Found",
         WebRequest::kErrorBodyPrefixBytes, 1 << 20},
        {"endless error body to a file", "/endless-404", 0, unchanged, WebRequestResult::ProtocolError,
         "404 Not Found", WebRequest::kErrorBodyPrefixBytes, 1 << 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = WebRequest::Get(server.Url(c.path));
        request->maxResponseBytes = c.requestLimit;
        if (c.file) request->DownloadToFile(*c.file);
        Run(*request);
        EXPECT_EQ(request->result(), c.result);
        EXPECT_NE(request->error().find(c.errorFragment), std::string::npos) << request->error();
        EXPECT_EQ(request->data().size(), c.kept);
        EXPECT_LE(request->downloadedBytes(), c.mostReceived);
        if (c.result == WebRequestResult::DataProcessingError) {
            EXPECT_NE(request->error().find("Response too large: more than "), std::string::npos) << request->error();
        }
    }
    // Checked after the loop: the error answer that was aimed at this file must have left it
    // untouched.
    EXPECT_EQ(ReadFileText(unchanged), "before");
}

TEST_F(WebRequestTest, FileDownloadNeverGrowsPastItsExpectedSize) {
    const std::string content = Pattern(5000);
    server.Serve("/endless", content, {.endless = true});
    server.Serve("/exact", content);
    struct Case {
        const char* name;
        const char* path;
        std::size_t prefix;  // bytes in the file before
        WebRequestResult result;
    };
    // The limit counts the whole file and not just what arrives. With 1000 bytes already there,
    // the exact 5000-byte answer would make 6000, so it is refused just like the endless one.
    const Case cases[] = {
        {"endless answer", "/endless", 0, WebRequestResult::DataProcessingError},
        {"endless answer behind a partial file", "/endless", 1000, WebRequestResult::DataProcessingError},
        {"whole file behind a partial one", "/exact", 1000, WebRequestResult::DataProcessingError},
        {"exact fit", "/exact", 0, WebRequestResult::Success},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto target = temp / "capped.bin";
        // Written anew for each case, because the case before left 5000 bytes behind.
        WriteFileBytes(target, content.substr(0, c.prefix));
        auto request = WebRequest::Get(server.Url(c.path));
        request->DownloadToFile(target, DigestKind::MD5, content.size());
        Run(*request);
        EXPECT_EQ(request->result(), c.result) << request->error();
        // Holds for the refused cases too: the file is filled up to the limit and not a byte
        // beyond.
        EXPECT_EQ(std::filesystem::file_size(target), content.size());
        if (c.result != WebRequestResult::Success) {
            EXPECT_NE(request->error().find("would grow past its expected 5000 bytes"), std::string::npos)
                << request->error();
            // A refused download reports no digest, so a file of the right size is not mistaken
            // for a finished one.
            EXPECT_EQ(request->fileDigest(), "");
        } else {
            EXPECT_EQ(request->fileDigest(), Digest::Hex(DigestKind::MD5, content));
        }
    }
}

TEST_F(WebRequestTest, RedirectsToAnotherOriginNeverCarryTheRequestsHeaders) {
    LoopbackServer secure(LoopbackServer::Scheme::Https);
    // Makes the HTTPS server's own certificate acceptable to the client. Without it the requests
    // to that server would fail before a redirect could be seen.
    HttpSettings::SetExtraCaFile(secure.certificateFile());
    server.Serve("/target", "plain answer");
    secure.Serve("/target", "secure answer");
    secure.Serve("/to-plain", "moved", {.status = 302, .location = server.Url("/target")});
    secure.Serve("/to-same", "moved", {.status = 301, .location = "/target"});
    secure.Serve("/see-other", "", {.status = 303, .location = "/target"});
    secure.Serve("/temporary", "", {.status = 307, .location = secure.Url("/target")});
    server.Serve("/loop", "", {.status = 302, .location = "/loop"});
    // The redirect must be followed without waiting for its body to end, since that body has no
    // end.
    server.Serve("/flooded-move", Pattern(1000), {.status = 302, .endless = true, .location = "/target"});
    secure.Serve("/to-file", "", {.status = 302, .location = "file:///etc/passwd"});
    struct Case {
        const char* name;
        std::string url;
        HttpHeaders headers;
        bool post;
        WebRequestResult result;
        const char* answer;  // the body, or a fragment of the error
        // The server whose /target must get the request, or null if the redirect must not be
        // followed to either one.
        LoopbackServer* reached;
        const char* method;  // as it arrived at the target
        std::vector<std::string> arrived;  // headers that arrived, of those sent
    };
    // With these headers a redirect to another origin is followed, but X-Custom is left behind and
    // Range goes along.
    const HttpHeaders custom = {{"X-Custom", "1"}, {"Range", "bytes=0-"}};
    // With X-Token present the request is not sent on to another origin at all and fails instead.
    // Within its own origin both headers arrive.
    const HttpHeaders signed_ = {{"X-Token", "secret"}, {"X-Sign", "ab"}};
    Case cases[] = {
        {"HTTPS to HTTP on another port", secure.Url("/to-plain"), custom, false, WebRequestResult::Success, "plain answer",
         &server, "GET", {"Range"}},
        {"signed request to another origin", secure.Url("/to-plain"), signed_, false, WebRequestResult::ConnectionError,
         "a request carrying X-Token is not sent on to another origin", nullptr, "", {}},
        {"signed request within its origin", secure.Url("/to-same"), signed_, false, WebRequestResult::Success, "secure answer",
         &secure, "GET", {"X-Token", "X-Sign"}},
        {"303 makes a POST a GET", secure.Url("/see-other"), custom, true, WebRequestResult::Success, "secure answer", &secure,
         "GET", {"X-Custom", "Range"}},
        {"307 sends the POST again", secure.Url("/temporary"), custom, true, WebRequestResult::Success, "secure answer", &secure,
         "POST", {"X-Custom", "Range"}},
        {"redirect with an endless body", server.Url("/flooded-move"), {}, false, WebRequestResult::Success,
         "plain answer", &server, "GET", {}},
        {"endless loop", server.Url("/loop"), {}, false, WebRequestResult::ConnectionError, "more than 32 redirects", nullptr, "",
         {}},
        {"not http", secure.Url("/to-file"), {}, false, WebRequestResult::ConnectionError, "is not an absolute http(s) address",
         nullptr, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both servers serve the whole table and their counts add up, so each case compares with
        // the count before it.
        const auto plainBefore = server.RequestCount("/target");
        const auto secureBefore = secure.RequestCount("/target");
        auto request = c.post ? WebRequest::Post(c.url, {'b', 'o', 'd', 'y'}) : WebRequest::Get(c.url);
        for (const auto& [name, value] : c.headers) request->SetRequestHeader(name, value);
        Run(*request);
        ASSERT_EQ(request->result(), c.result) << request->error();
        if (c.result == WebRequestResult::Success) {
            EXPECT_EQ(request->text(), c.answer);
        } else {
            EXPECT_NE(request->error().find(c.answer), std::string::npos) << request->error();
        }
        // Checked on both servers and for failures too, so a request that went to the wrong place,
        // or went out despite an error, is noticed.
        EXPECT_EQ(server.RequestCount("/target") - plainBefore, c.reached == &server ? 1u : 0u);
        EXPECT_EQ(secure.RequestCount("/target") - secureBefore, c.reached == &secure ? 1u : 0u);
        // Without a target there is no arrived request to examine, and back() could return one
        // from an earlier case.
        if (!c.reached) continue;
        const auto seen = c.reached->requests().back();
        EXPECT_EQ(seen.method, c.method);
        // A 303 turns the POST into a GET and drops its body; a 307 must send method and body
        // again.
        EXPECT_EQ(seen.body, std::string(c.method) == "POST" ? "body" : "");
        for (const auto& [name, value] : c.headers) {
            const bool expected = std::find(c.arrived.begin(), c.arrived.end(), name) != c.arrived.end();
            EXPECT_EQ(seen.Header(name), expected ? value : "") << name;
        }
    }

    // A redirect's own body never reaches the download's file.
    auto download = WebRequest::Get(secure.Url("/to-plain"));
    download->DownloadToFile(temp / "moved.bin");
    Run(*download);
    EXPECT_EQ(download->result(), WebRequestResult::Success) << download->error();
    EXPECT_EQ(ReadFileText(temp / "moved.bin"), "plain answer");
    // The setting is static, so it is cleared here and does not carry over to later tests.
    HttpSettings::SetExtraCaFile(std::nullopt);
}

TEST_F(WebRequestTest, RangeRequestAppendsToExistingFileAndDigestsTheWholeFile) {
    const std::string content = Pattern(3 * 1024 * 1024 + 17);
    WriteFileBytes(temp / "source.bin", content);
    server.ServeFile("/source.bin", temp / "source.bin");
    // Leaves 1048588 of the 3145745 bytes to fetch. The worker must read more than one block of
    // the existing file to cover the prefix in its digest.
    const std::size_t prefix = 2 * 1024 * 1024 + 5;  // larger than one read block of the worker
    for (DigestKind kind : {DigestKind::MD5, DigestKind::SHA256}) {
        SCOPED_TRACE(kind == DigestKind::MD5 ? "MD5" : "SHA-256");
        const auto target = temp / "partial.bin";
        // Cut back to the prefix for the second digest kind, as the first pass completed the file.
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
        // Compared with the digest of the full content, so hashing just the newly received bytes
        // would fail here.
        EXPECT_EQ(request->fileDigest(), Digest::Hex(kind, content));
    }
}

TEST_F(WebRequestTest, FileIsCreatedWhenMissingAndTruncatedOnlyWhenReplaced) {
    // Ignoring ranges lets a request for "bytes=10-" get all ten bytes again with status 200.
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
    // The request asked for a digest, but no error body was written to the file, so there is none
    // to report.
    EXPECT_EQ(error->fileDigest(), "");
    EXPECT_EQ(ReadFileText(target), "01234567890123456789");

    // Replacing starts the file afresh; the digest covers only the new body.
    auto replace = WebRequest::Get(server.Url("/whole"));
    // The file holds 20 bytes at this point. Appending would go past the expected 10, so success
    // also shows that the old content does not count towards the limit when it is replaced.
    replace->DownloadToFile(target, DigestKind::MD5, 10, FileStart::Replace);
    Run(*replace);
    EXPECT_EQ(replace->result(), WebRequestResult::Success) << replace->error();
    EXPECT_EQ(ReadFileText(target), "0123456789");
    EXPECT_EQ(replace->fileDigest(), Digest::Hex(DigestKind::MD5, std::string_view("0123456789")));
}

TEST_F(WebRequestTest, RequestConversionRaisesTheFailureRecord) {
    server.Serve("/fails", "server says no", {.status = 500});
    // A body of nothing but white space adds no second line to the message, which is then the
    // status line alone.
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
        // The lambda captures nothing and takes the request as a parameter, so the coroutine does
        // not depend on the closure. The request must outlive the task, and does so as it is
        // declared first.
        auto routine = [](WebRequest& r) -> Task<void> { co_await r.SendWebRequest().ThrowOnFailure(); };
        auto task = routine(*request);
        // A task that ended with an exception counts as completed too; IsFaulted tells the two
        // apart.
        ASSERT_TRUE(loop->StepUntil([&] { return task.IsCompleted(); }));
        if (*c.message == '\0') {
            EXPECT_FALSE(task.IsFaulted());
            continue;
        }
        try {
            // Reading the result of the faulted task raises the stored exception here, outside the
            // coroutine.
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
    // Without ThrowOnFailure the awaiting code has to look at result() itself, because the task
    // ends without a fault.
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
    // No frame is stepped after Abort, so the awaiter must have been resumed inside that call.
    // Code that aborts must expect the awaiting routine to run at once.
    EXPECT_TRUE(resumed);
    EXPECT_EQ(request->result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(request->error(), "Request aborted");

    // An unsent request can be aborted too; it can then no longer be sent.
    auto unsent = WebRequest::Get(server.Url("/late"));
    unsent->Abort();
    EXPECT_TRUE(unsent->isDone());
    // An aborted request counts as done, and sending it afterwards is an error of the caller and
    // not a network result.
    EXPECT_THROW(unsent->SendWebRequest(), std::logic_error);
}

TEST_F(WebRequestTest, DestroyingAnAwaitingRoutineReleasesItsRequest) {
    server.Serve("/late", "late", {.delaySeconds = 120});
    for (bool raising : {false, true}) {
        SCOPED_TRACE(raising ? "request conversion" : "plain");
        // Owned by the test and not by the routine, so its state can still be read after the
        // routine's frame is destroyed.
        auto request = WebRequest::Get(server.Url("/late"));
        auto routine = [](WebRequest& r, bool raise) -> Task<void> {
            if (raise) {
                co_await r.SendWebRequest().ThrowOnFailure();
            } else {
                co_await r.SendWebRequest();
            }
            ADD_FAILURE() << "a stopped routine was resumed";
        };
        // Ownership of the task passes to the routine host, and the handle is what remains to stop
        // it with.
        RoutineHandle handle = loop->routines().StartRoutine(routine(*request, raising));
        loop->StepFrames(2);
        loop->routines().StopRoutine(handle);
        // Checked right after the stop with no frame between, so destroying the routine must
        // itself abort the request.
        EXPECT_TRUE(request->isDone());
        EXPECT_EQ(request->error(), "Request aborted");
        // Gives a leftover continuation the chance to run, which would reach the ADD_FAILURE in
        // the routine.
        loop->StepFrames(2);
    }
}

TEST_F(WebRequestTest, ManyRequestsAtOnceCompleteOnTheMainThread) {
    constexpr int kCount = 24;
    // Every body has a different length, from 20000 to 20023 bytes, so answers delivered to the
    // wrong request are noticed.
    for (int i = 0; i < kCount; ++i) server.Serve("/f" + std::to_string(i), Pattern(20000 + i));
    const auto mainThread = std::this_thread::get_id();
    int finished = 0;
    // Everything comes in as a parameter. The URL is taken by value and so lives in the
    // coroutine's frame, while the counter is a reference to the test's local, which outlives the
    // stepping below.
    auto routine = [](std::string url, std::size_t size, int& count, std::thread::id main) -> Task<void> {
        auto request = WebRequest::Get(std::move(url));
        co_await request->SendWebRequest();
        EXPECT_EQ(std::this_thread::get_id(), main);
        // Compares inside EXPECT_TRUE, so a failure prints the result, code and size instead of
        // two texts of 20000 letters.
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
    Gate answers;
    // Atomic because the handlers run at the same time on server threads while the test reads the
    // maximum.
    std::atomic<int> running{0}, mostAtOnce{0};
    server.Handle("/slow", [&](const httplib::Request&, httplib::Response& response) {
        const int now = ++running;
        // Raises the maximum without a lock. If another handler changed it first, the exchange
        // fails and loads the new value into seen, and the loop tries again until the maximum is
        // at least now.
        for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        answers.Pass();
        // Lowered before the answer can leave. Otherwise the client could finish, start the next
        // request and have it counted together with this one, giving 3 under a limit of 2.
        --running;
        response.set_content("done", "text/plain");
    });
    // Each answer is held for more than half the stall guard of loop time, so the last
    // requests wait longer than the whole guard before their turn.
    constexpr double kGuard = 3;
    HttpSettings::SetStallTimeoutSeconds(kGuard);
    WebRequestQueue queue(2);
    std::vector<std::unique_ptr<WebRequest>> requests;
    for (int i = 0; i < 8; ++i) {
        requests.push_back(WebRequest::Get(server.Url("/slow")));
        // The returned operation is not kept; the vector owns the requests and the test asks them
        // directly whether they are done.
        requests.back()->SendWebRequest(queue);
    }
    for (int pair = 1; pair <= 4; ++pair) {
        // Both requests of this pair must be held at the gate before the clock moves. The frozen
        // clock keeps slow connections from using up the guard.
        ASSERT_TRUE(AwaitFrozen([&] { return answers.arrived() == 2 * pair; })) << "pair " << pair;
        // 1.8 s for each pair against a guard of 3 s. The last pair has waited through 5.4 s
        // before it starts, so it would fail if queued time counted.
        Advance(0.6 * kGuard);
        // The gate takes totals, so the calls pass 2, 4, 6 and 8.
        answers.Allow(2 * pair);
    }
    ASSERT_TRUE(AwaitFrozen([&] {
        return std::all_of(requests.begin(), requests.end(), [](auto& r) { return r->isDone(); });
    }));
    for (auto& request : requests) EXPECT_EQ(request->result(), WebRequestResult::Success) << request->error();
    // Exactly 2 proves both sides: the limit was not exceeded, and the queue did not fall back to
    // one request at a time.
    EXPECT_EQ(mostAtOnce, 2);
}

TEST_F(WebRequestTest, HttpsAcceptsTheTestCertificateAndRefusesAnUnknownOne) {
    LoopbackServer trusted(LoopbackServer::Scheme::Https);
    // Has a certificate of its own that is not given to the client, so it differs from the other
    // server only in what the client accepts.
    LoopbackServer unknown(LoopbackServer::Scheme::Https);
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
    // The refusal comes during the TLS handshake, before the request line or its headers are sent.
    EXPECT_EQ(unknown.RequestCount("/a"), 0u);
    HttpSettings::SetExtraCaFile(std::nullopt);
}

TEST_F(WebRequestTest, RefusesAddressesAndHeadersThatCouldForgeARequest) {
    EXPECT_THROW(WebRequest::Get("/relative")->SendWebRequest(), std::invalid_argument);
    EXPECT_THROW(WebRequest::Get("file:///etc/passwd")->SendWebRequest(), std::invalid_argument);
    auto request = WebRequest::Get(server.Url("/x"));
    // The line break would end this header and turn the rest of the value into a second header of
    // its own.
    EXPECT_THROW(request->SetRequestHeader("X-A", "1\r\nX-Injected: 2"), std::invalid_argument);
    // HTTP allows no space in a header name, and the next line covers the name that has no
    // characters.
    EXPECT_THROW(request->SetRequestHeader("Bad Name", "1"), std::invalid_argument);
    EXPECT_THROW(request->SetRequestHeader("", "1"), std::invalid_argument);
    // A CA file that does not exist is reported when it is set, and not later as a failed
    // connection.
    EXPECT_THROW(HttpSettings::SetExtraCaFile(temp / "none.pem"), std::runtime_error);
}

}  // namespace

/*
 * Drives the downloader against an HTTP server on loopback and judges it by the requests the
 * server saw, the files on disk, the log and the end callback. Boot starts a download whose bytes
 * go into a temp file beside the target; once that file has the full size its digest is checked
 * and it is moved onto the target. A failed attempt is followed by another that goes on from the
 * temp file, and the sixth failure ends the download with false. The tests step the loop until the
 * callback has filled ends. A downloader is recycled before it is booted again.
 */
#include <filesystem>
#include <memory>

#include "Boot/BootLanguageMgr.h"
#include "Boot/Booter.h"
#include "Boot/RemoteFileDownLoader.h"
#include "Boot/UtcTicks.h"
#include "engine/app/Resources.h"
#include "engine/core/FileIo.h"
#include "engine/crypto/Digest.h"
#include "engine/net/HttpSettings.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneManager.h"
#include "support/EngineTest.h"
#include "loopback/LoopbackServer.h"

using namespace Ostrin::RunTime::Boot;
using engine::LogType;
using ostrin::loopback::Fault;
using ostrin::loopback::LoopbackServer;
namespace fs = std::filesystem;

namespace {

// Makes text whose bytes depend on their position, so a piece written at the wrong offset changes
// the digest. The step of 7 runs through all 26 letters, and i / 26 shifts each following row by
// one: byte 0 is 'a', byte 1 is 'h' and byte 26 is 'b'. The text repeats only after 676 bytes.
// Another salt gives the same length with different content.
std::string Pattern(std::size_t size, char salt = 0) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 26 + salt) % 26);
    return text;
}

std::string Md5(const std::string& bytes) { return engine::Digest::Hex(engine::DigestKind::MD5, bytes); }
// Looks the message up by its key, so the log checks follow the loaded texts instead of repeating
// their wording.
std::string Text(std::int32_t key) { return BootLanguageMgr::Instance().Get(key); }

// A boot driver in the scene, the boot texts of the demo, and a CDN on loopback that
// serves the 1000-byte file "a/file.bin" below /cdn.
class RemoteFileDownLoaderTest : public ostrin::test::EngineTest {
protected:
    RemoteFileDownLoaderTest() {
        engine::Resources::SetRoot(fs::path(OSTRIN_SOURCE_DIR) / "demo" / "resources");
        BootLanguageMgr::Instance().Initialization();
        engine::SceneManager::LoadScene("Boot", [] { engine::GameObject::Create("Booter").AddComponent<Booter>(); });
        fs::create_directories(local / "a");
        server.Serve("/cdn/a/file.bin", body);
    }
    // The stall timeout is shared by the whole process and one test raises it, so it is put back
    // for the tests that follow.
    ~RemoteFileDownLoaderTest() override { engine::HttpSettings::SetStallTimeoutSeconds(30); }

    // The callback only notes the name and the outcome in ends, so a second call would show up as
    // a second entry. A size of 0 stands for unknown.
    void Boot(RemoteFileDownLoader& downloader, const std::string& name, std::int64_t size, const std::string& md5) {
        downloader.Boot(name, md5, size, server.Url("/cdn"), local.string(),
                        [this](const std::string& assetName, bool ok, RemoteFileDownLoader&) { ends.push_back({assetName, ok}); });
    }
    void Boot(std::int64_t size = 1000) { Boot(downloader, "a/file.bin", size, Md5(body)); }
    // Waits for the first entry in ends. A test that downloads again has to clear ends first, or
    // this is satisfied by the old entry.
    bool RunToEnd() { return loop->StepUntil([&] { return !ends.empty(); }); }

    // Requests that reached the server: method and Range header.
    std::vector<std::string> Seen() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.method + " " + request.Header("Range"));
        return seen;
    }
    // Counts the lines logged for a failure that is followed by another attempt. The last failure
    // is not among them, so six failed attempts give five lines.
    std::size_t RetryLines() const { return log.Count(LogType::Error, "a/file.bin" + Text(-531698270)); }

    struct End {
        std::string name;
        bool ok;
    };
    // The order of these members matters. The paths are built from local and body, which must come
    // before them, and downloader stands last so that it is destroyed first, while the server and
    // the list its callback fills still exist.
    std::vector<End> ends;
    const std::string body = Pattern(1000);
    const fs::path local = temp / "local";
    const fs::path target = local / "a" / "file.bin";
    // The temp name carries the expected digest, so what is left of one version of a file is not
    // resumed for another.
    const fs::path tempFile = local / "a" / ("file.bin." + Md5(body));
    LoopbackServer server;
    RemoteFileDownLoader downloader;
};

TEST_F(RemoteFileDownLoaderTest, ResumesFromTheTempFileWithARangeOnEveryRequest) {
    struct Case {
        const char* name;
        std::size_t tempLength;
        const char* range;
    };
    const Case cases[] = {{"no temp file", 0, "bytes=0-"}, {"400 of 1000 bytes", 400, "bytes=400-"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tempFile);
        // An older target neither prevents the download nor survives it.
        engine::WriteFileBytes(target, "an older version of the file");
        if (c.tempLength > 0) engine::WriteFileBytes(tempFile, body.substr(0, c.tempLength));
        const std::size_t before = server.requests().size();
        ends.clear();
        // The downloader is reused from case to case, and recycling makes it ready for the next
        // Boot.
        downloader.OnRecycle();
        const std::int64_t ticks = UtcTicks();
        Boot();
        ASSERT_TRUE(RunToEnd());

        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].name, "a/file.bin");
        EXPECT_TRUE(ends[0].ok);
        EXPECT_EQ(engine::ReadFileText(target), body);
        EXPECT_FALSE(fs::exists(tempFile));
        ASSERT_EQ(server.requests().size(), before + 1);  // a known size sends no HEAD
        const auto seen = server.requests().back();
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.Header("Range"), c.range);
        // Cuts out what follows "?v=" and puts the address together again, which shows that the
        // stamp is the only varying part.
        const std::string stamp = seen.target.substr(seen.target.find("?v=") + 3);
        EXPECT_EQ(seen.target, "/cdn/a/file.bin?v=" + stamp);
        EXPECT_LE(std::abs(std::stoll(stamp) - ticks), 50'000'000);  // within 5 s
        // The log runs on through both cases, so the counts are totals: none after the first case
        // and one after the second. The shorter search below also rules out a resume line with
        // other figures.
        EXPECT_EQ(log.Count(LogType::Log, "发现需要断点续传的文件-->" + tempFile.string() + "/curLength=400/total=>1000"),
                  c.tempLength > 0 ? 1u : 0u);
        EXPECT_EQ(log.Count(LogType::Log, "发现需要断点续传的文件"), c.tempLength > 0 ? 1u : 0u);
        EXPECT_EQ(downloader.GetCurDownLoadSize(), std::int64_t(c.tempLength));  // as when the request began
    }
    EXPECT_EQ(log.Count(LogType::Log, "远程资源写入本地成功：a/file.bin"), 2u);
    EXPECT_EQ(log.Count(LogType::Error), 0u);
}

TEST_F(RemoteFileDownLoaderTest, CompleteTempFileIsMovedWhenRightAndDownloadedAgainWhenWrong) {
    struct Case {
        const char* name;
        std::string temp;
        std::vector<std::string> requests;
        std::size_t checkLines;
    };
    // A temp file that has reached the size is judged by its digest alone. The right one needs no
    // request at all. Salt 1 gives a wrong file of the same 1000 bytes and the added "x" makes
    // 1001; both cost one check line and a fresh download from byte 0.
    const Case cases[] = {
        {"right digest", body, {}, 0},
        {"wrong digest", Pattern(1000, 1), {"GET bytes=0-"}, 1},
        {"longer than the file", body + "x", {"GET bytes=0-"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ends.clear();
        downloader.OnRecycle();
        fs::remove(target);
        engine::WriteFileBytes(tempFile, c.temp);
        const std::size_t before = server.requests().size();
        const std::size_t checkLinesBefore = log.Count(LogType::Error, "a/file.bin" + Text(-1742601830));
        Boot();
        ASSERT_TRUE(RunToEnd());
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_TRUE(ends[0].ok);
        EXPECT_EQ(engine::ReadFileText(target), body);
        EXPECT_FALSE(fs::exists(tempFile));
        const auto seen = Seen();
        // The server's list keeps growing, so only the requests after this round's start are
        // compared.
        EXPECT_EQ(std::vector(seen.begin() + long(before), seen.end()), c.requests);
        EXPECT_EQ(log.Count(LogType::Error, "a/file.bin" + Text(-1742601830)) - checkLinesBefore, c.checkLines);
    }
    EXPECT_EQ(RetryLines(), 0u);  // a wrong complete temp file is not a counted failure
}

TEST_F(RemoteFileDownLoaderTest, ServerIgnoringTheRangeCostsOneCountedAttempt) {
    // The answer to bytes=400- is the whole file from its first byte, so appending all of it would
    // give 400 + 1000 = 1400 bytes instead of 1000.
    server.Serve("/cdn/a/file.bin", body, {.ignoreRanges = true});
    engine::WriteFileBytes(tempFile, body.substr(0, 400));
    Boot();
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_TRUE(ends[0].ok);
    EXPECT_EQ(engine::ReadFileText(target), body);
    // The whole answer would have grown the temp file past the size: it stops there, the
    // attempt counts, and the next one finds a complete file with the wrong digest.
    EXPECT_EQ(Seen(), (std::vector<std::string>{"GET bytes=400-", "GET bytes=0-"}));
    EXPECT_EQ(RetryLines(), 1u);
    EXPECT_EQ(log.Count(LogType::Error, "a/file.bin" + Text(-1742601830)), 1u);
}

TEST_F(RemoteFileDownLoaderTest, SixFailedRequestsEndWithFalseAndKeepWhatArrived) {
    // Each answer breaks off after 100 bytes, so six attempts collect 600 of the 1000 bytes and
    // the file is never complete.
    server.Serve("/cdn/a/file.bin", body, {.cutAfterBytes = 100});
    Boot();
    ASSERT_TRUE(RunToEnd());
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FALSE(ends[0].ok);
    // Each attempt resumed where the one before was cut off.
    EXPECT_EQ(Seen(), (std::vector<std::string>{"GET bytes=0-", "GET bytes=100-", "GET bytes=200-", "GET bytes=300-",
                                                "GET bytes=400-", "GET bytes=500-"}));
    EXPECT_EQ(engine::ReadFileText(tempFile), body.substr(0, 600));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(RetryLines(), 5u);
    const std::string last = log.entries().back().text;
    EXPECT_EQ(log.entries().back().type, LogType::Error);
    // The final message holds the file name, a slash, the reason, and on its last line the full
    // address of the last request, stamp included.
    EXPECT_TRUE(last.starts_with(Text(-816718174) + "a/file.bin/")) << last;
    EXPECT_TRUE(last.ends_with("\n" + server.Url(server.requests().back().target))) << last;
    // Some more frames would bring out a second callback or a seventh request.
    loop->StepFrames(5);
    EXPECT_EQ(ends.size(), 1u);
    EXPECT_EQ(server.requests().size(), 6u);
}

TEST_F(RemoteFileDownLoaderTest, DownloadedFileWithTheWrongDigestCountsAndIsFetchedWhole) {
    // The server keeps sending the usual body while the digest of another text is asked for, so
    // each transfer succeeds and each check fails.
    const std::string expected = Md5(Pattern(1000, 1));
    const fs::path wrongTemp = local / "a" / ("file.bin." + expected);
    Boot(downloader, "a/file.bin", 1000, expected);
    ASSERT_TRUE(RunToEnd());
    EXPECT_FALSE(ends[0].ok);
    // There is nothing to resume after a complete but wrong file, so all six requests ask for the
    // whole file.
    EXPECT_EQ(Seen(), std::vector<std::string>(6, "GET bytes=0-"));
    const std::string anomaly = "远程资源下载写入本地异常->" + wrongTemp.string() + "/文件存在性：True/curMD5=" + Md5(body) +
                                "/targetMD5=" + expected;
    EXPECT_EQ(log.Count(LogType::Error, anomaly), 6u);
    EXPECT_EQ(RetryLines(), 5u);
    // Each attempt after the first finds the complete, wrong file and starts from zero.
    EXPECT_EQ(log.Count(LogType::Error, "a/file.bin" + Text(-1742601830)), 5u);
    // The last failure has no message of its own: its anomaly line is the last word.
    EXPECT_EQ(log.entries().back().text, anomaly);
    // The last wrong file stays where it is, because only the start of a further attempt would
    // discard it. It must not reach the target.
    EXPECT_EQ(engine::ReadFileText(wrongTemp), body);
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(RemoteFileDownLoaderTest, RequestTimesOutAfterThirtySeconds) {
    // Raised well above 30 seconds so that the general stall timeout cannot be what ends the
    // request. The server's delay of 600 seconds is longer than both.
    engine::HttpSettings::SetStallTimeoutSeconds(300);
    server.Serve("/cdn/a/file.bin", body, {.delaySeconds = 600});
    const double start = loop->realtimeSinceStartup();
    Boot();
    // The limit is pinned from both sides: no failure yet at 29.5 seconds, and the first one not
    // before 30.0.
    ASSERT_TRUE(loop->StepUntil([&] { return loop->realtimeSinceStartup() - start >= 29.5; }, 0.05));
    EXPECT_EQ(RetryLines(), 0u);
    ASSERT_TRUE(loop->StepUntil([&] { return RetryLines() == 1; }, 0.05));
    EXPECT_GE(loop->realtimeSinceStartup() - start, 30.0);
    // The next attempt is on its way.
    EXPECT_TRUE(loop->StepUntil([&] { return server.RequestCount("/cdn/a/file.bin") == 2; }, 0));
    // Ends the second attempt, which would otherwise still be waiting for the delayed answer when
    // the fixture is taken down.
    downloader.OnRecycle();
}

TEST_F(RemoteFileDownLoaderTest, UnknownSizeIsAskedWithHead) {
    // A chunked answer carries no Content-Length, so the request succeeds but tells no size.
    server.Handle("/cdn/a/unsized.bin", [](const httplib::Request&, httplib::Response& response) {
        response.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
            sink.done();
            return true;
        });
    });
    server.Serve("/cdn/a/nosuch.bin", "", {.status = 404});
    Boot(0);
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(ends[0].ok);
    EXPECT_EQ(Seen(), (std::vector<std::string>{"HEAD ", "GET bytes=0-"}));
    EXPECT_EQ(engine::ReadFileText(target), body);

    // A failed size request, and one without a usable Content-Length, count as failures.
    struct Case {
        const char* name;
        const char* message;
    };
    // For the missing file nothing follows the address. For the chunked answer the reason is
    // added, with the absent header shown as an empty text in quotes.
    const Case cases[] = {{"nosuch.bin", ""}, {"unsized.bin", "\nContent-Length is missing or not a byte count: \"\""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = server.requests().size();
        ends.clear();
        downloader.OnRecycle();
        Boot(downloader, std::string("a/") + c.name, 0, Md5(body));
        ASSERT_TRUE(RunToEnd());
        EXPECT_FALSE(ends[0].ok);
        const auto seen = Seen();
        // Without a size no GET is sent; each of the six attempts asks for the size again.
        EXPECT_EQ(std::vector(seen.begin() + long(before), seen.end()), std::vector<std::string>(6, "HEAD "));
        const std::string url = server.Url(server.requests().back().target);
        EXPECT_EQ(log.entries().back().text, Text(-1473173085) + url + c.message);
    }
}

TEST_F(RemoteFileDownLoaderTest, GetCurDownLoadSizeCountsTheTempFileAndTheBytesReceived) {
    // The slow drip lets the loop look at the count between two pieces of 100 bytes.
    server.Serve("/cdn/a/file.bin", body, {.dripBytes = 100, .dripIntervalSeconds = 0.3});
    engine::WriteFileBytes(tempFile, body.substr(0, 400));
    // The temp file already exists, but it counts only once Boot has looked at it.
    EXPECT_EQ(downloader.GetCurDownLoadSize(), 0);
    Boot();
    EXPECT_EQ(downloader.GetCurDownLoadSize(), 400);
    ASSERT_TRUE(loop->StepUntil([&] { return downloader.GetCurDownLoadSize() > 400; }, 0));
    // The first growth is a single piece: 400 + 100 = 500.
    EXPECT_EQ(downloader.GetCurDownLoadSize(), 500);
    std::int64_t last = 500;
    // The count may not fall at any step up to the callback, so moving the temp file onto the
    // target must not reset it.
    ASSERT_TRUE(loop->StepUntil([&] {
        const std::int64_t now = downloader.GetCurDownLoadSize();
        EXPECT_GE(now, last);
        last = now;
        return !ends.empty();
    }, 0));
    EXPECT_TRUE(ends[0].ok);
}

TEST_F(RemoteFileDownLoaderTest, RecycledOrDriverGoneMidAttemptStopsWithoutACallback) {
    struct Case {
        const char* name;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"recycled", [&] { downloader.OnRecycle(); }},
        {"driver destroyed", [] { engine::Object::DestroyImmediate(engine::GameObject::Find("Booter")); }},
    };
    // At 100 bytes per half second the file takes several seconds, so the stop comes in the middle
    // of the transfer.
    server.Serve("/cdn/a/file.bin", body, {.dripBytes = 100, .dripIntervalSeconds = 0.5});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(tempFile);
        // A download needs a driver, so a new one is made if an earlier case destroyed it.
        if (!Booter::instance()) engine::GameObject::Create("Booter").AddComponent<Booter>();
        // The server's count adds up over the cases, so each round waits for it to rise above this
        // value.
        const std::size_t aborted = server.AbortedCount("/cdn/a/file.bin");
        Boot();
        ASSERT_TRUE(loop->StepUntil([&] { return downloader.GetCurDownLoadSize() >= 100; }, 0));
        c.stop();
        // The download runs on the driver; nothing may be left running there, and a driver that is
        // gone counts as none.
        EXPECT_EQ(Booter::instance() ? Booter::instance()->RunningCount() : 0u, 0u);
        // The request was let go: the server sees the client leave, and no byte follows.
        ASSERT_TRUE(loop->StepUntil([&] { return server.AbortedCount("/cdn/a/file.bin") > aborted; }, 0));
        // The length is taken only after the server has seen the client leave, so any later growth
        // would come from a request that was not let go.
        const auto kept = fs::file_size(tempFile);
        loop->StepFrames(30);
        EXPECT_EQ(fs::file_size(tempFile), kept);
        EXPECT_TRUE(ends.empty());
        downloader.OnRecycle();
    }
}

TEST_F(RemoteFileDownLoaderTest, NameLeavingTheLocalFolderIsRefusedThroughTheCallback) {
    // Covers a name that climbs out directly, one that does so after first going down into a
    // folder, and an absolute path.
    for (const char* name : {"../file.bin", "a/../../file.bin", "/tmp/file.bin"}) {
        SCOPED_TRACE(name);
        ends.clear();
        downloader.OnRecycle();
        Boot(downloader, name, 1000, Md5(body));
        ASSERT_EQ(ends.size(), 1u);  // at once
        EXPECT_EQ(ends[0].name, name);
        EXPECT_FALSE(ends[0].ok);
        EXPECT_TRUE(log.Contains(std::string("refused to download \"") + name + "\""));
    }
    loop->StepFrames(5);
    EXPECT_TRUE(server.requests().empty());
    // The local folder lies directly below temp, so this is where the first two names would have
    // ended up.
    EXPECT_FALSE(fs::exists(temp / "file.bin"));
}

TEST_F(RemoteFileDownLoaderTest, ErrorsInsideAnAttemptCountAsFailedAttempts) {
    // The target is a folder: the verified file cannot be moved onto it.
    fs::create_directories(target);
    // The temp file is complete and right, so no attempt needs the network and each one fails at
    // the move alone.
    engine::WriteFileBytes(tempFile, body);
    Boot();
    ASSERT_TRUE(RunToEnd());
    EXPECT_FALSE(ends[0].ok);
    EXPECT_EQ(RetryLines(), 5u);
    EXPECT_TRUE(server.requests().empty());
    // A failed move leaves the verified bytes in place.
    EXPECT_EQ(engine::ReadFileText(tempFile), body);
    const std::string last = log.entries().back().text;
    EXPECT_TRUE(last.starts_with(Text(-816718174) + "a/file.bin/cannot rename the new copy to " + target.string())) << last;
}

TEST_F(RemoteFileDownLoaderTest, CallbackMayRecycleReuseOrDestroyItsDownloader) {
    // No temp file can be made below a regular file: every attempt fails before its first
    // wait, so the download ends within Boot.
    engine::WriteFileBytes(temp / "blocked", "");
    auto owned = std::make_unique<RemoteFileDownLoader>();
    int calls = 0;
    owned->Boot("a/file.bin", Md5(body), 1000, server.Url("/cdn"), (temp / "blocked").string(),
                [&](const std::string& name, bool ok, RemoteFileDownLoader& self) {
                    ++calls;
                    EXPECT_EQ(name, "a/file.bin");
                    EXPECT_FALSE(ok);
                    EXPECT_EQ(&self, owned.get());
                    // Recycles and boots the downloader again while its first Boot is still on the
                    // stack, so Boot must not disturb the new download once the callback returns.
                    // The new one uses the normal local folder and reports to ends.
                    self.OnRecycle();
                    Boot(self, "a/file.bin", 1000, Md5(body));
                });
    // Checked without stepping the loop, which shows that the first download ended inside the
    // call.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log.Count(LogType::Error, "a/file.bin" + Text(-531698270)), 5u);
    ASSERT_TRUE(RunToEnd());  // the second download, from the callback, arrives
    EXPECT_TRUE(ends[0].ok);
    EXPECT_EQ(engine::ReadFileText(target), body);

    owned->OnRecycle();
    owned->Boot("a/file.bin", Md5(body), 1000, server.Url("/cdn"), (temp / "blocked").string(),
                [&](const std::string&, bool, RemoteFileDownLoader&) {
                    ++calls;
                    // Destroys the downloader inside its own Boot, which therefore may not touch
                    // any member after the callback.
                    owned.reset();
                });
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(owned);
    // Gives anything still scheduled for the destroyed downloader a chance to run and show itself.
    loop->StepFrames(3);
}

}  // namespace

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <httplib.h>

#include "Boot/CdnLayout.h"
#include "Boot/GameOffsetDecryptor.h"
#include "Boot/RemoteServices.h"
#include "assets/AssetTestSupport.h"
#include "engine/core/FileIo.h"
#include "engine/net/WebClient.h"
#include "pack/BootPack.h"

using Ostrin::RunTime::Boot::CdnLayout;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";

// A port on 127.0.0.1 that nothing listens on right now.
int FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(s, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(s);
    return ntohs(address.sin_port);
}

// nginx as a child process serving a folder at /cdn/ on a free loopback port, with a
// configuration of its own in a temp folder; stopped when destroyed.
class Nginx {
public:
    Nginx(const fs::path& folder, const fs::path& served) : port_(FreePort()) {
        fs::create_directories(folder / "temp");
        const std::string temp = (folder / "temp").string();
        std::string config = "user root;\n";  // ignored unless started as root; the test's files are the user's own
        config += "worker_processes 1;\nerror_log " + (folder / "error.log").string() + ";\npid ";
        config += (folder / "nginx.pid").string() + ";\nevents { worker_connections 64; }\nhttp {\n";
        config += "  access_log off;\n  default_type application/octet-stream;\n";
        for (const char* path : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
            config += std::string("  ") + path + "_temp_path " + temp + ";\n";
        }
        config += "  server {\n    listen 127.0.0.1:" + std::to_string(port_) + ";\n    location /cdn/ { alias ";
        config += served.string() + "/; }\n  }\n}\n";
        engine::WriteFileBytes(folder / "nginx.conf", config);
        const std::string prefix = folder.string(), conf = (folder / "nginx.conf").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(kNginx, kNginx, "-p", prefix.c_str(), "-c", conf.c_str(), "-g", "daemon off;", nullptr);
            ::_exit(127);
        }
        error_ = folder / "error.log";
    }
    ~Nginx() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGQUIT);  // graceful stop of the master and its worker
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // Waits until it answers; false (with its error log) when it does not within 10 s.
    bool Ready() const {
        for (int i = 0; i < 200; ++i) {
            httplib::Client client("127.0.0.1", port_);
            if (client.Get("/")) return true;
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "nginx did not start: " << engine::TryReadFileText(error_).value_or("(no error log)");
        return false;
    }
    int port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    int port_;
    pid_t pid_ = -1;
    fs::path error_;
};

class NginxServesPackTreeTest : public ostrin::test::AssetTest {};

// A standard web server serves what ostrin-pack writes as it lies on disk: the version
// record and the package reach the package manager, and ranges are answered.
TEST_F(NginxServesPackTreeTest, ThePackageManagerUpdatesFromNginx) {
    if (::access(kNginx, X_OK) != 0) GTEST_SKIP() << kNginx << " is missing: install Debian's nginx (./run installs it)";
    ostrin::pack::BootPackJob job;
    job.assets = project;
    job.description = kDescription;
    job.cdn = temp / "cdn";
    ostrin::pack::ParseCodeVersion("1.2.3", job.record);
    job.record.resCode = 4;
    ostrin::pack::Pack(job);

    Nginx nginx(temp / "nginx", job.cdn);
    ASSERT_TRUE(nginx.Ready());

    // The record at the address the build settings build (an empty flag: "client//Android").
    engine::WebClient client;
    const auto record = client.DownloadData(nginx.Url("/cdn/" + CdnLayout::VersionRecordPath("", "Release") + "?v=1"));
    EXPECT_EQ(std::string(record.begin(), record.end()), job.record.ToJson());

    auto package = engine::assets::AssetSystem::CreatePackage("DefaultPackage");
    engine::assets::HostPlayModeParameters parameters;
    parameters.cacheFileSystem = engine::assets::CacheFileSystemParameters::CreateDefault(
        std::make_shared<Ostrin::RunTime::Boot::RemoteServices>(nginx.Url("/cdn/" + CdnLayout::AssetsPath("", "Release", "1.2.3"))));
    parameters.cacheFileSystem.root = temp / "cache";
    parameters.cacheFileSystem.bundleOffsetReader = std::make_shared<Ostrin::RunTime::Boot::GameOffsetDecryptor>();
    ExpectSucceeds(*package->InitializeAsync(parameters));
    auto version = package->RequestPackageVersionAsync();
    ExpectSucceeds(*version);
    EXPECT_EQ(version->packageVersion, "1.2.3.4");
    ExpectSucceeds(*package->UpdatePackageManifestAsync(version->packageVersion));
    auto downloader = package->CreateResourceDownloader(4, 1);
    EXPECT_EQ(downloader->totalDownloadCount(), 4);
    downloader->BeginDownload();
    ExpectSucceeds(*downloader);
    auto font = package->LoadAssetAsync<engine::assets::TextAsset>("Assets/shared/font.bytes");
    ExpectSucceeds(*font);
    EXPECT_EQ(font->GetAssetObject<engine::assets::TextAsset>()->text(), "font");
    font->Release();

    // A range of a bundle file: 206 with the bytes asked for.
    const fs::path folder = ostrin::pack::PackageFolder(job);
    fs::path bundle;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().extension() == ".bundle") bundle = item.path();
    }
    ASSERT_FALSE(bundle.empty());
    const auto bytes = engine::ReadFileBytes(bundle);
    httplib::Client ranged("127.0.0.1", nginx.port());
    const auto answer = ranged.Get("/cdn/" + CdnLayout::AssetsPath("", "Release", "1.2.3") + "/" + bundle.filename().string(),
                                   {{"Range", "bytes=2-9"}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 206);
    EXPECT_EQ(answer->get_header_value("Content-Range"), "bytes 2-9/" + std::to_string(bytes.size()));
    EXPECT_EQ(answer->body, std::string(bytes.begin() + 2, bytes.begin() + 10));
}

}  // namespace

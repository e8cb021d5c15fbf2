#pragma once
// The loopback server in a child process, serving one folder, as a CDN would be: its
// threads, buffers and memory mappings are not the measured process's. Make it before
// the process starts any thread of its own (fork copies only the calling thread). The
// folder may be filled afterwards: files are looked up per request.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "loopback/LoopbackServer.h"

namespace benchsupport {

class ServerProcess {
public:
    // Serves folder at prefix + "/" + each file's relative path; ends when this object goes.
    ServerProcess(const std::string& prefix, const std::filesystem::path& folder) {
        int portPipe[2], lifePipe[2];
        if (::pipe(portPipe) != 0 || ::pipe(lifePipe) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(portPipe[0]);
            ::close(lifePipe[1]);
            {
                ostrin::loopback::LoopbackServer server;
                server.ServeFolder(prefix, folder);
                const int port = server.port();
                if (::write(portPipe[1], &port, sizeof port) != sizeof port) ::_exit(1);
                char ignored;
                while (::read(lifePipe[0], &ignored, 1) > 0) {
                }
            }
            ::_exit(0);
        }
        ::close(portPipe[1]);
        ::close(lifePipe[0]);
        life_ = lifePipe[1];
        const bool started = ::read(portPipe[0], &port_, sizeof port_) == sizeof port_;
        ::close(portPipe[0]);
        if (!started) {
            Stop();
            throw std::runtime_error("the server did not start");
        }
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    void Stop() {
        if (life_ >= 0) ::close(life_);
        life_ = -1;
        int status = 0;
        if (pid_ > 0) ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int life_ = -1;
    int port_ = 0;
};

}  // namespace benchsupport

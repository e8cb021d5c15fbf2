#pragma once
#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "engine/core/FileIo.h"

namespace ostrin::test {

// Holds an exclusive lock, shared by every test process, on one fixed loopback port
// while it lives: servers of two processes could otherwise listen on the same port
// together and share its connections. Blocks until the port is free.
class PortLock {
public:
    explicit PortLock(int port) {
        const auto path = std::filesystem::temp_directory_path() / ("ostrin-test-port-" + std::to_string(port) + ".lock");
        fd_ = engine::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (!fd_ || ::flock(fd_.get(), LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path.string());
    }

private:
    engine::UniqueFd fd_;
};

}  // namespace ostrin::test

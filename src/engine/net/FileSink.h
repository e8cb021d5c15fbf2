#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/crypto/Digest.h"
#include "engine/core/FileIo.h"
#include "engine/core/ThreadPool.h"
#include "engine/net/WebRequest.h"

namespace engine::detail {

// A response body appended to a file, written on the network thread. With a digest
// kind it also digests the whole resulting file, the bytes that were there before
// included: the background worker reads that prefix while new bytes arrive, and once it
// has caught up the writer digests each block as it writes it.
class FileSink {
public:
    // maxSize: the most bytes the file may hold, what was there before included.
    FileSink(std::filesystem::path path, FileStart start, std::optional<DigestKind> digest,
             std::optional<std::uint64_t> maxSize, ThreadPool& worker);
    ~FileSink();
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Opens the file for appending, creating it when missing; empties it first only
    // when asked to replace it.
    bool Open(std::string& error);
    // Appends the whole block; a full disk gives an error text that says so. A block
    // that would take the file past its maximum size is written up to that size only,
    // and gives an error that says so.
    bool Write(const char* data, std::size_t size, std::string& error);
    void Close();

    // After the last write: done(hex, error) runs once the digest of the whole file is
    // known, on this thread or on the worker; error is empty on success.
    using DigestDone = std::function<void(std::string hex, std::string error)>;
    void FinishDigest(DigestDone done);
    bool digesting() const { return job_ != nullptr; }

    const std::filesystem::path& path() const { return path_; }

private:
    struct DigestJob;
    static void DigestPrefix(const std::shared_ptr<DigestJob>& job);
    bool Append(const char* data, std::size_t size, std::string& error);

    std::filesystem::path path_;
    FileStart start_;
    std::optional<DigestKind> digestKind_;
    std::optional<std::uint64_t> maxSize_;
    ThreadPool& worker_;
    UniqueFd fd_;
    std::uint64_t length_ = 0;  // bytes in the file
    std::shared_ptr<DigestJob> job_;
};

}  // namespace engine::detail

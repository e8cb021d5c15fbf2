/*
 * Loads one bundle in three steps: read and verify, find the data offset, decode. Load runs the
 * first and last as worker jobs and asks the offset reader between them, from the coroutine
 * itself; LoadNow does all three on the calling thread. The gate limits only the read step of
 * Load, so LoadNow neither waits for a permit nor takes one.
 */
#include "engine/assets/BundleReader.h"

#include "engine/assets/WorkerPool.h"

namespace engine::assets {

BundleReader::BundleReader(FileSystemContext context, std::shared_ptr<IBundleOffsetReader> offsetReader,
                           int verifyMaxConcurrency)
    : context_(context), offsetReader_(std::move(offsetReader)), verifying_(verifyMaxConcurrency, context.mainThread) {}

Task<Outcome<std::shared_ptr<LoadedBundle>>> BundleReader::Load(std::filesystem::path path, ManifestPtr manifest,
                                                                std::uint32_t bundle) {
    using Result = Outcome<std::shared_ptr<LoadedBundle>>;
    const BundleEntry entry = manifest->bundle(bundle);
    auto permit = co_await verifying_.Acquire();
    // The job does not read manifest; the capture keeps it alive while entry is in use, even if
    // the waiting frame goes away.
    auto read = context_.workers.Run([path, entry, manifest] { return ReadBundleFile(path, entry); });
    auto file = co_await read;
    // Given back before the offset and decode steps; otherwise the permit would be held until the
    // frame ends and hold up other reads.
    permit.Release();
    if (!file.ok()) co_return Result::Fail(file.error());

    const auto offset = BundleDataOffset(offsetReader_.get(), entry, *file.value(), path);
    if (!offset.ok()) co_return Result::Fail(offset.error());
    // The job shares ownership of the buffer, so the bytes last until decoding ends.
    auto decode = context_.workers.Run(
        [buffer = file.value(), at = offset.value(), entry, manifest] { return DecodeBundle(*buffer, at, entry); });
    co_return co_await decode;
}

Outcome<std::shared_ptr<LoadedBundle>> BundleReader::LoadNow(const std::filesystem::path& path, const BundleEntry& bundle) {
    using Result = Outcome<std::shared_ptr<LoadedBundle>>;
    auto file = ReadBundleFile(path, bundle);
    if (!file.ok()) return Result::Fail(file.error());
    const auto offset = BundleDataOffset(offsetReader_.get(), bundle, *file.value(), path);
    if (!offset.ok()) return Result::Fail(offset.error());
    return DecodeBundle(*file.value(), offset.value(), bundle);
}

Task<Outcome<std::string>> ReadTextOnWorker(WorkerPool& workers, std::filesystem::path path) {
    auto job = workers.Run([path]() -> Outcome<std::string> {
        auto read = ReadWholeFile(path);
        if (auto* error = std::get_if<std::string>(&read)) return Outcome<std::string>::Fail(*error);
        const auto& bytes = std::get<ByteBuffer>(read);
        // Built with an explicit length, so zero bytes in the file are kept.
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    });
    co_return co_await job;
}

}  // namespace engine::assets

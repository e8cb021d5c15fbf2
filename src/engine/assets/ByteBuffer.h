#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace engine::assets {

// Bytes read from a file: one allocation, not zero-filled first (a manifest of 100,000
// bundles is tens of megabytes, and it is overwritten by the read anyway).
class ByteBuffer {
public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size) : data_(size ? new std::uint8_t[size] : nullptr), size_(size) {}

    std::uint8_t* data() { return data_.get(); }
    const std::uint8_t* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    std::span<const std::uint8_t> span() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

}  // namespace engine::assets

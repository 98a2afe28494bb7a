// A byte buffer that is not filled with zeros first. Large buffers come straight from the kernel
// with their pages mapped in one go, which costs far less than faulting them in one 4 KiB page at
// a time as the bytes are first written (on Linux; elsewhere they come from malloc). A buffer can
// also grow in place while a stream of unknown length is read into it: the kernel moves a large
// buffer's pages instead of copying its bytes, so the peak stays about the size of the contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ~ByteBuffer();
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;

    // False when the memory cannot be had. Any earlier contents are released first.
    bool Allocate(size_t size);
    // Changes the size, keeping the first min(old, new) bytes; bytes past them are not set. False,
    // with the buffer as it was, when the memory cannot be had.
    bool Resize(size_t size);
    void Release();

    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    std::span<uint8_t> span() { return {data_, size_}; }
    std::span<const uint8_t> span() const { return {data_, size_}; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

}  // namespace korvane

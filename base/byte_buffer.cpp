#include "base/byte_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
// Large buffers are mapped with their pages filled in at once (MAP_POPULATE). Elsewhere every
// buffer comes from malloc: Windows has no such mapping flag, and its heap already hands large
// blocks over as fresh pages straight from the system.
#define KORVANE_MAP_LARGE_BUFFERS 1
#endif

namespace korvane {
namespace {
[[maybe_unused]] constexpr size_t kMapThreshold = size_t{1} << 20;
}

ByteBuffer::~ByteBuffer() { Release(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

bool ByteBuffer::Allocate(size_t size) {
    Release();
#ifdef KORVANE_MAP_LARGE_BUFFERS
    if (size >= kMapThreshold) {
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (p != MAP_FAILED) {
            data_ = static_cast<uint8_t*>(p);
            size_ = size;
            mapped_ = true;
            return true;
        }
    }
#endif
    // malloc(0) may give nullptr; keep a valid pointer for empty buffers.
    data_ = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (data_ == nullptr) return false;
    size_ = size;
    return true;
}

bool ByteBuffer::Resize(size_t size) {
    if (data_ == nullptr) return Allocate(size);
#ifdef KORVANE_MAP_LARGE_BUFFERS
    if (mapped_ && size > 0) {
        // The kernel moves the pages to a larger range if it must; no byte is copied.
        void* p = mremap(data_, size_, size, MREMAP_MAYMOVE);
        if (p == MAP_FAILED) return false;
        data_ = static_cast<uint8_t*>(p);
        size_ = size;
        return true;
    }
    if (mapped_) {  // to nothing
        Release();
        return Allocate(0);
    }
    if (size >= kMapThreshold) {
        // Move from the heap to a mapping, which can then grow without copying. Its pages are
        // faulted in as they are written, so a buffer grown ahead of a stream costs only what
        // the stream fills.
        void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            std::memcpy(p, data_, std::min(size_, size));
            std::free(data_);
            data_ = static_cast<uint8_t*>(p);
            size_ = size;
            mapped_ = true;
            return true;
        }
    }
#endif
    void* p = std::realloc(data_, size == 0 ? 1 : size);
    if (p == nullptr) return false;
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    return true;
}

void ByteBuffer::Release() {
    if (data_ != nullptr) {
#ifdef KORVANE_MAP_LARGE_BUFFERS
        if (mapped_) {
            munmap(data_, size_);
        } else {
            std::free(data_);
        }
#else
        std::free(data_);
#endif
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = false;
}

}  // namespace korvane

#include "convert/conversion.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/messages.h"
#include "convert/source_types.h"
#include "gray/picture.h"
#include "gray/pipeline.h"
#include "hdb/database.h"

namespace korvane {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads a whole regular file. Fails, with the reason told, on a missing file, a folder, a read
// error, a file that shrinks while it is read, or one too large for the format.
std::optional<ByteBuffer> ReadSource(const std::string& path, Reporter& reporter) {
    FileDescriptor fd(path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || S_ISDIR(st.st_mode)) {
        reporter.Report(kUnableToReadSource);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode) || st.st_size == 0) {
        // Pipes and devices have no size to measure, and files such as those under /proc say 0:
        // read until their end.
        ByteBuffer buffer;
        std::vector<uint8_t> bytes;
        try {
            uint8_t chunk[65536];
            for (;;) {
                const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    reporter.Report(kUnableToReadSource);
                    return std::nullopt;
                }
                if (n == 0) break;
                bytes.insert(bytes.end(), chunk, chunk + n);
                if (bytes.size() > kMaxPayload) {
                    reporter.Report(kUnableToConvertLargeFiles);
                    return std::nullopt;
                }
            }
        } catch (const std::bad_alloc&) {
            reporter.Report(kUnableToAllocateSource);
            return std::nullopt;
        }
        if (!buffer.Allocate(bytes.size())) {
            reporter.Report(kUnableToAllocateSource);
            return std::nullopt;
        }
        std::copy(bytes.begin(), bytes.end(), buffer.data());
        return buffer;
    }
    if (static_cast<uint64_t>(st.st_size) > kMaxPayload) {
        reporter.Report(kUnableToConvertLargeFiles);
        return std::nullopt;
    }
    ByteBuffer buffer;
    if (!buffer.Allocate(static_cast<size_t>(st.st_size))) {
        reporter.Report(kUnableToAllocateSource);
        return std::nullopt;
    }
    size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t n = ::read(fd.get(), buffer.data() + done, buffer.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // a read error, or the file became shorter than measured
            reporter.Report(kUnableToReadSource);
            return std::nullopt;
        }
        done += static_cast<size_t>(n);
    }
    return buffer;
}

std::optional<ByteBuffer> PicturePayload(const std::string& path, Reporter& reporter) {
    std::optional<GrayImage> picture = ReadPictureGray(path, reporter);
    if (!picture) return std::nullopt;
    try {
        std::vector<uint8_t> reducedStorage;
        const GrayView full = picture->View();
        const GrayView reduced = ReduceToFit(full, reducedStorage);
        const size_t fullLength = PackedGray4Length(full.width, full.height);
        const size_t reducedLength = PackedGray4Length(reduced.width, reduced.height);
        if (fullLength + reducedLength > kMaxPayload) {
            reporter.Report(kUnableToConvertLargePictures);
            return std::nullopt;
        }
        ByteBuffer payload;
        if (!payload.Allocate(fullLength + reducedLength)) {
            reporter.Report(kUnableToAllocatePicture);
            return std::nullopt;
        }
        // Full size first, the reduced copy directly behind it.
        PackGray4Into(full, payload.span().first(fullLength));
        PackGray4Into(reduced, payload.span().subspan(fullLength));
        return payload;
    } catch (const std::bad_alloc&) {
        reporter.Report(kUnableToAllocatePicture);
        return std::nullopt;
    }
}

}  // namespace

std::optional<ByteBuffer> BuildPayload(const std::string& sourcePath, const std::string& typeText,
                                       Reporter& reporter) {
    if (typeText == kGrayscaleType) return PicturePayload(sourcePath, reporter);
    return ReadSource(sourcePath, reporter);
}

bool RunConversion(const std::string& sourcePath, const std::string& typeText, const std::string& name,
                   const std::string& outputPath, Reporter& reporter, const ConversionOptions& options) {
    if (Cancelled(options)) return false;
    std::optional<ByteBuffer> payload = BuildPayload(sourcePath, typeText, reporter);
    if (!payload || Cancelled(options)) return false;
    return WriteDatabase(name, typeText, payload->span(), outputPath, reporter, options.threads);
}

}  // namespace korvane

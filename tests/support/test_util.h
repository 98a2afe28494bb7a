// Small helpers shared by the tests: a temporary folder that cleans up after itself, whole-file
// reads and writes, and where the public test pictures live (tests/fixtures).
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace korvane::testing {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("korvane-test-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file's bytes as text.
inline std::string ReadText(const fs::path& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

// A path as the programs take it: UTF-8.
inline std::string U8(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return {utf8.begin(), utf8.end()};
}

inline std::string FixturesDir() { return KORVANE_FIXTURES_DIR; }

// Tiny files made by hand, each showing one fault, kept in the project itself.
inline std::string CraftedDir() { return std::string(KORVANE_SOURCE_DIR) + "/tests/fixtures/crafted"; }
inline bool HaveFixtures() { return fs::is_directory(FixturesDir()); }

// A test that reads the test pictures fails when they are missing: a run without them must
// never pass by skipping what it could not check.
#define KORVANE_REQUIRE_FIXTURES() \
    ASSERT_TRUE(::korvane::testing::HaveFixtures()) << "the test pictures are missing: " << ::korvane::testing::FixturesDir()

// The gray of a colour with its opacity laid over white, worked out apart from the loaders' integer
// formula: each channel's c * a / 255 + (255 - a) rounded to the nearest whole number (255 is odd,
// so no value falls half-way), then the truncated mean of the three.
inline unsigned ReferenceOverWhite(unsigned c, unsigned a) {
    return static_cast<unsigned>(std::floor(static_cast<double>(c * a) / 255.0 + (255.0 - a) + 0.5));
}
inline uint8_t ReferenceGray(unsigned r, unsigned g, unsigned b, unsigned a) {
    return static_cast<uint8_t>((ReferenceOverWhite(r, a) + ReferenceOverWhite(g, a) + ReferenceOverWhite(b, a)) / 3);
}

// Text-like bytes: words from a small vocabulary, reproducible from the seed.
inline std::vector<uint8_t> TextLikeBytes(size_t size, uint32_t seed = 1) {
    static const char* const words[] = {"the ", "handheld ", "reads ", "one ", "record ", "at ", "a ",
                                        "time,\n", "and ", "inflates ", "it ", "into ", "memory. "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        const char* w = words[rng() % std::size(words)];
        while (*w && bytes.size() < size) bytes.push_back(static_cast<uint8_t>(*w++));
    }
    return bytes;
}

inline std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed = 7) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

}  // namespace korvane::testing

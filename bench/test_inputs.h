// Text-like inputs for the benchmarks, made in the process so that nothing large is stored (the
// photo-like JPEG comes from bench/make_photo.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>


namespace korvane::bench {

inline std::vector<uint8_t> TextLike(size_t size, uint32_t seed = 11) {
    static const char* const words[] = {"the ", "handheld ", "reads ", "one ", "record ", "at ", "a ",
                                        "time,\n", "and ", "inflates ", "it ", "into ", "memory. ", "Chapter ",
                                        "XII. ", "She ", "said ", "nothing ", "for ", "a ", "while; "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size) {
        for (const char* w = words[rng() % std::size(words)]; *w && bytes.size() < size; ++w) {
            bytes.push_back(static_cast<uint8_t>(*w));
        }
    }
    return bytes;
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace korvane::bench

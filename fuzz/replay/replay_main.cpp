// A fuzz target's harness as an ordinary program: every file named, or found in a folder named,
// goes once through LLVMFuzzerTestOneInput. Built with each harness on every build and run by
// ctest over the target's seeds and crashers, so that a crash once found and fixed stays fixed
// without libFuzzer or clang. A crash ends the program (the sanitizers or the harness's trap);
// a normal end reports how many files went through.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Replay(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "Unable to read %s\n", file.string().c_str());
        return false;
    }
    // A copy of exactly the file's size, so that the address sanitizer sees a read past its end.
    std::vector<uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path(argv[i]);
        if (std::filesystem::is_directory(path)) {
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
        } else {
            files.push_back(path);
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "usage: %s FILE_OR_FOLDER...: no files to replay\n", argv[0]);
        return 2;
    }
    for (const std::filesystem::path& file : files) {
        if (!Replay(file)) return 1;
    }
    std::printf("%zu files replayed\n", files.size());
    return 0;
}

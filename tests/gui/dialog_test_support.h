// Helpers of the dialog tests that need no particular desktop: a temporary current directory, a
// scripted file chooser, a message box recorder and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"

namespace korvane::testing {

// Runs the test inside a fresh temporary directory as the current directory.
class ScopedCurrentDirectory {
public:
    ScopedCurrentDirectory() : previous_(std::filesystem::current_path()) {
        std::mt19937_64 random(static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                               reinterpret_cast<uintptr_t>(this));
        std::error_code error;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const std::filesystem::path candidate =
                std::filesystem::temp_directory_path(error) / ("korvane-gui-" + std::to_string(random() % 1000000000));
            if (std::filesystem::create_directory(candidate, error)) path_ = candidate;
        }
        EXPECT_FALSE(path_.empty()) << "no temporary directory";
        if (!path_.empty()) std::filesystem::current_path(path_);
    }
    ~ScopedCurrentDirectory() {
        std::error_code error;
        std::filesystem::current_path(previous_, error);
        if (!path_.empty()) std::filesystem::remove_all(path_, error);
    }
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

    std::string Path() const { return path_.string(); }
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Answers file dialogs from a script and keeps every request.
class ScriptedChooser final : public platform::FileChooser {
public:
    ScriptedChooser() { previous_ = platform::SetFileChooser(this); }
    ~ScriptedChooser() override { platform::SetFileChooser(previous_); }
    void Answer(std::optional<std::string> path) { answers_.push_back(std::move(path)); }
    std::optional<std::string> Choose(const platform::FileDialogRequest& request) override {
        requests.push_back(request);
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected file dialog";
            return std::nullopt;
        }
        std::optional<std::string> answer = answers_.front();
        answers_.pop_front();
        return answer;
    }
    std::vector<platform::FileDialogRequest> requests;

private:
    std::deque<std::optional<std::string>> answers_;
    platform::FileChooser* previous_ = nullptr;
};

// Keeps every message box instead of showing it; each is answered with OK.
class RecordedMessageBoxes final : public platform::MessageBoxHandler {
public:
    RecordedMessageBoxes() { previous_ = platform::SetMessageBoxHandler(this); }
    ~RecordedMessageBoxes() override { platform::SetMessageBoxHandler(previous_); }
    int Show(const platform::MessageBoxRequest& request) override {
        boxes.push_back(request);
        return platform::IDOK;
    }
    std::vector<platform::MessageBoxRequest> boxes;

private:
    platform::MessageBoxHandler* previous_ = nullptr;
};

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(std::filesystem::path(path), std::ios::binary);
    out << bytes;
}

}  // namespace korvane::testing

// Helpers of the dialog tests that need no particular desktop: a temporary current directory, a
// scripted file chooser, a message box recorder, whole-file reads and writes, the fixtures built
// of them, the main dialog's
// four texts read and typed through the test driver, the About box's check, and a main dialog
// whose conversion the test holds at a gate.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "app/converter_app.h"
#include "app/converter_dialog.h"
#include "app/resources.h"
#include "convert/conversion.h"
#include "platform/dialog.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/testing.h"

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
    // Writes a file of these bytes into the directory; its path.
    std::string WrittenFile(const std::string& name, const std::string& bytes) const;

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

// Keeps every message box instead of showing it, with the thread it was shown from; each is
// answered with OK.
class RecordedMessageBoxes final : public platform::MessageBoxHandler {
public:
    RecordedMessageBoxes() { previous_ = platform::SetMessageBoxHandler(this); }
    ~RecordedMessageBoxes() override { platform::SetMessageBoxHandler(previous_); }
    int Show(const platform::MessageBoxRequest& request) override {
        boxes.push_back(request);
        threads.push_back(std::this_thread::get_id());
        return platform::IDOK;
    }
    std::vector<platform::MessageBoxRequest> boxes;
    std::vector<std::thread::id> threads;

private:
    platform::MessageBoxHandler* previous_ = nullptr;
};

// Paths are UTF-8, as the program's own, on every system.
inline std::filesystem::path PathOf(const std::string& utf8) { return std::u8string(utf8.begin(), utf8.end()); }

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(PathOf(path), std::ios::binary);
    out << bytes;
}

inline std::string ScopedCurrentDirectory::WrittenFile(const std::string& name, const std::string& bytes) const {
    const std::string path = File(name);
    WriteFileBytes(path, bytes);
    return path;
}

// A dialog test's surroundings: a fresh current directory, where the settings file goes; file
// dialogs answered from a script (none unless the test says: a file dialog that opens is a
// failure); message boxes recorded instead of shown.
class DialogBehaviour : public ::testing::Test {
protected:
    ScopedCurrentDirectory cwd;
    ScriptedChooser chooser;
    RecordedMessageBoxes messages;
    std::string settings = cwd.File("Korvane GUI.cfg");
};

// The dialogs run as in the program: an application object whose main window is the main dialog.
class ShellBehaviour : public DialogBehaviour {
protected:
    void RunAsMain(platform::Dialog& dialog) { application.SetMainWnd(&dialog); }
    void TearDown() override { application.SetMainWnd(nullptr); }

    app::CConverterApp application;
};

namespace drive = platform::testing;
using app::CConverterDialog;
using app::IDC_HELIO_NAME;
using app::IDC_HELIO_TYPE;
using app::IDC_OUTPUT_FILE;
using app::IDC_OUTPUT_PATH;
using app::IDC_SOURCE_FILE;
using app::IDC_SOURCE_PATH;

// The main dialog's four texts.
struct Fields {
    std::string source, type, name, output;
    friend bool operator==(const Fields&, const Fields&) = default;
};

inline void PrintTo(const Fields& f, std::ostream* os) {
    *os << "{source=" << f.source << " type=" << f.type << " name=" << f.name << " output=" << f.output << "}";
}

inline Fields Read(const platform::Dialog& d) {
    return {drive::Text(d, app::IDC_SOURCE_PATH), drive::Text(d, app::IDC_HELIO_TYPE), drive::Text(d, app::IDC_HELIO_NAME),
            drive::Text(d, app::IDC_OUTPUT_PATH)};
}

// Fills the fields as a user types them.
inline void Type(platform::Dialog& d, const Fields& f) {
    drive::TypeText(d, app::IDC_SOURCE_PATH, f.source);
    drive::TypeText(d, app::IDC_HELIO_TYPE, f.type);
    drive::TypeText(d, app::IDC_HELIO_NAME, f.name);
    drive::TypeText(d, app::IDC_OUTPUT_PATH, f.output);
}

// Sets the fields at once, as a program does.
inline void Fill(platform::Dialog& d, const Fields& f) {
    drive::SetText(d, app::IDC_SOURCE_PATH, f.source);
    drive::SetText(d, app::IDC_HELIO_TYPE, f.type);
    drive::SetText(d, app::IDC_HELIO_NAME, f.name);
    drive::SetText(d, app::IDC_OUTPUT_PATH, f.output);
}

// The caret after the last character of a UTF-8 text, nothing selected. Fields count in UTF-16
// units: one for each character, two for one beyond the Basic Multilingual Plane.
inline std::pair<int, int> CaretAtEnd(const std::string& text) {
    int end = 0;
    for (unsigned char byte : text) {
        if ((byte & 0xC0) != 0x80) ++end;  // the first byte of a character
        if (byte >= 0xF0) ++end;           // a character that takes a surrogate pair
    }
    return {end, end};
}

// Opens the handlers a window's messages reach.
class OpenDialog : public app::CConverterDialog {
public:
    using app::CConverterDialog::OnQueryDragIcon;
    using app::CConverterDialog::OnSysCommand;
};

// Checks the About box that is up and closes it with its OK button.
inline void CheckAndCloseAbout(platform::Dialog& about, const platform::Dialog& main, int* shown) {
    ++*shown;
    EXPECT_EQ(drive::Caption(about), "About Korvane GUI");
    EXPECT_EQ(drive::OwnerOf(about), &main);
    EXPECT_TRUE(drive::ShowsIcon(about));
    const std::vector<std::string> texts = drive::StaticTexts(about);
    for (std::string_view text : {std::string_view("Korvane GUI Version 1.0"), app::kMakerNotice, app::kMakerWebAddress}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
    EXPECT_EQ(drive::Text(about, platform::IDOK), "OK");
    EXPECT_TRUE(drive::IsDefaultButton(about, platform::IDOK));
    drive::Click(about, platform::IDOK);
}

// The main dialog's system menu: it ends with a separator and the About entry, and offers Close.
inline void ExpectSystemMenu(const std::vector<drive::MenuEntry>& entries) {
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[entries.size() - 2], (drive::MenuEntry{0, "", true}));
    EXPECT_EQ(entries.back(), (drive::MenuEntry{app::IDM_ABOUTBOX, "&About Korvane GUI...", false}));
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [](const drive::MenuEntry& e) { return e.id == platform::SC_CLOSE; }));
}

// Names the test cases of each way of cancelling.
inline std::string CancelWayName(const ::testing::TestParamInfo<drive::CancelWay>& p) {
    static const char* const kNames[] = {"Button", "Escape", "CloseButton"};
    return kNames[static_cast<int>(p.param)];
}

// Opened once by the test; a conversion waits at it (or until it is cancelled).
class Gate {
public:
    void Open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    // True when opened, false when the cancel flag was set first.
    bool Pass(const std::atomic<bool>* cancel) {
        std::unique_lock lock(mutex_);
        while (!open_) {
            if (cancel != nullptr && cancel->load()) return false;
            opened_.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Opens the gate when the test's checks are done, however they end.
struct OpenAtEnd {
    Gate& gate;
    ~OpenAtEnd() { gate.Open(); }
};

// The main dialog with its conversion replaced by `body`, which sees what the dialog passes.
class ScriptedDialog final : public app::CConverterDialog {
public:
    std::function<bool(Reporter&, const ConversionOptions&)> body = [](Reporter&, const ConversionOptions&) { return true; };
    std::atomic<int> calls{0};
    std::atomic<bool> running{false};
    std::thread::id thread;

protected:
    bool Convert(const std::string&, const std::string&, const std::string&, const std::string&, Reporter& reporter,
                 const ConversionOptions& options) override {
        // A second conversion while one runs is a fault the test reports; it ends at once
        // rather than wait at the gate behind the first.
        if (++calls > 1) return false;
        thread = std::this_thread::get_id();
        running = true;
        const bool result = body(reporter, options);
        running = false;
        return result;
    }
};

}  // namespace korvane::testing

// The main dialog: source file, Helio type and name, output file; OK converts.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/reporter.h"
#include "convert/conversion.h"
#include "hdb/database.h"
#include "platform/dialog.h"
#include "platform/icon.h"

namespace korvane::app {

// The file dialogs' filters. The open dialog's lists the extensions of the source-type table.
const std::string& SourceFilter();
inline constexpr std::string_view kOutputFilter = "Output Velt File (*.hdb)|*.hdb|All Files (*.*)|*.*||";
inline constexpr std::string_view kOutputExtension = kDatabaseExtension;

// The progress window of a conversion that takes a while: its caption, and its line before the
// source's file name.
inline constexpr std::string_view kProgressCaption = "Converting";
inline constexpr std::string_view kProgressLabel = "Converting ";

// A caret position past the end of any path: the field shows the end of the path, with the file
// name.
inline constexpr int kCaretPastEnd = 8192;

class CConverterDialog : public platform::Dialog {
public:
    explicit CConverterDialog(platform::Dialog* parent = nullptr);

    // The files the program was started with. Once the dialog is up (its settings loaded), they
    // are taken as a drop of those files: the first fills the fields.
    void SetStartFiles(std::vector<std::string> files) { startFiles_ = std::move(files); }

protected:
    bool OnInitDialog() override;
    void DoDataExchange(platform::DataExchange& dx) override;
    void OnOK() override;
    bool OnCommand(int id) override;  // the message map's button clicks
    void OnSysCommand(unsigned id, intptr_t param) override;
    void OnPaint() override;
    platform::Icon OnQueryDragIcon() override;
    void OnDropFiles(const std::vector<std::string>& paths) override;  // the first file, as if picked

    void OnSourceFile();
    void OnOutputFile();

    // What a picked or dropped source file fills in: the source path, and from its name the type,
    // the Helio name and the output path.
    void UseSourceFile(const std::string& path);

    // The conversion OK runs, on a worker thread while the dialog waits: RunConversion. It must
    // not touch the dialog.
    virtual bool Convert(const std::string& source, const std::string& type, const std::string& name,
                         const std::string& output, Reporter& reporter, const ConversionOptions& options);

    const std::string& SettingsFilePath() const { return settingsPath_; }

private:
    std::string settingsPath_;
    platform::Edit outputField_;
    platform::ComboBox typeBox_;
    platform::Edit nameField_;
    platform::Edit sourceField_;
    platform::Icon icon_;
    std::vector<std::string> startFiles_;
};

}  // namespace korvane::app

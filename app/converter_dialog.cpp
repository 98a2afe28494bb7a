#include "app/converter_dialog.h"

#include "app/about_dialog.h"
#include "app/dialog_reporter.h"
#include "app/resources.h"
#include "app/settings.h"
#include "base/text.h"
#include "convert/conversion.h"
#include "convert/picked_file.h"
#include "convert/source_types.h"
#include "platform/file_dialog.h"
#include "platform/resources.h"
#include "platform/system.h"
#include "platform/task.h"

namespace korvane::app {

const std::string& SourceFilter() {
    static const std::string filter = "Convertable Files|" + SourcePatterns() + "|All Files (*.*)|*.*||";
    return filter;
}

CConverterDialog::CConverterDialog(platform::Dialog* parent)
    : platform::Dialog(ProgramResources(), IDD_CONVERTER_DIALOG, parent),
      icon_(platform::LoadIcon(ProgramResources(), IDR_MAINFRAME)) {}

void CConverterDialog::DoDataExchange(platform::DataExchange& dx) {
    platform::Dialog::DoDataExchange(dx);
    platform::DDX_Control(dx, IDC_OUTPUT_PATH, outputField_);
    platform::DDX_Control(dx, IDC_HELIO_TYPE, typeBox_);
    platform::DDX_Control(dx, IDC_HELIO_NAME, nameField_);
    platform::DDX_Control(dx, IDC_SOURCE_PATH, sourceField_);
}

bool CConverterDialog::OnInitDialog() {
    platform::Dialog::OnInitDialog();

    if (platform::Menu* systemMenu = GetSystemMenu(false)) {
        const std::string about = platform::LoadString(ProgramResources(), IDS_ABOUTBOX);
        if (!about.empty()) {
            systemMenu->AppendMenu(platform::MF_SEPARATOR);
            systemMenu->AppendMenu(platform::MF_STRING, IDM_ABOUTBOX, about);
        }
    }

    SetIcon(icon_, true);
    SetIcon(icon_, false);
    DragAcceptFiles();

    settingsPath_ = SettingsPath();
    if (std::optional<std::string> output = RememberedOutput(settingsPath_, !startFiles_.empty())) {
        outputField_.SetWindowText(*output);
        const int end = static_cast<int>(outputField_.GetWindowText().size());
        outputField_.SetSel(end, end);  // and scrolls the caret into view
    }
    // A file given to the program fills the fields by the same rules as one dropped on it, the
    // remembered output folder included; one that does not exist still shows, and OK says why.
    if (!startFiles_.empty()) OnDropFiles(startFiles_);
    return true;  // the focus goes to the first tab stop, OK
}

bool CConverterDialog::OnCommand(int id) {
    switch (id) {
        case IDC_SOURCE_FILE:
            OnSourceFile();
            return true;
        case IDC_OUTPUT_FILE:
            OnOutputFile();
            return true;
        default:
            return platform::Dialog::OnCommand(id);
    }
}

void CConverterDialog::OnSourceFile() {
    const std::string current = sourceField_.GetWindowText();
    platform::FileDialog fileDialog(true, "", current, platform::OFN_HIDEREADONLY, SourceFilter(), this);
    if (fileDialog.DoModal() != platform::IDOK) return;
    UseSourceFile(fileDialog.GetPathName());
}

void CConverterDialog::OnDropFiles(const std::vector<std::string>& paths) {
    if (!paths.empty()) UseSourceFile(paths.front());
}

void CConverterDialog::UseSourceFile(const std::string& path) {
    sourceField_.SetWindowText(path);
    sourceField_.SetSel(kCaretPastEnd, kCaretPastEnd);

    const PickedFile source = PickFile(path);
    if (source.type) typeBox_.SetWindowText(*source.type);
    nameField_.SetWindowText(source.baseName);
    outputField_.SetWindowText(OutputPathBeside(outputField_.GetWindowText(), source.baseName));
    // Its end too, with the new file name, however long the folder.
    outputField_.SetSel(kCaretPastEnd, kCaretPastEnd);
}

void CConverterDialog::OnOutputFile() {
    const std::string current = outputField_.GetWindowText();
    platform::FileDialog fileDialog(false, kOutputExtension, current, platform::OFN_OVERWRITEPROMPT, kOutputFilter,
                                    this);
    if (fileDialog.DoModal() != platform::IDOK) return;

    outputField_.SetWindowText(fileDialog.GetPathName());
    outputField_.SetSel(kCaretPastEnd, kCaretPastEnd);
}

void CConverterDialog::OnOK() {
    const std::string output = outputField_.GetWindowText();
    const std::string source = sourceField_.GetWindowText();
    // The database keeps its name and type as the system's narrow texts (the ANSI code page on
    // Windows): a character the system cannot store there becomes "?".
    const std::string type = StoredTextReplacing(typeBox_.GetWindowText());
    const std::string name = StoredTextReplacing(nameField_.GetWindowText());

    SaveSettings(settingsPath_, output);

    // The conversion runs on a worker thread while the dialog keeps painting and takes no input;
    // its failures are kept and shown here, on the dialog's thread, once it has ended.
    const PathParts parts = SplitPath(source);
    const platform::ProgressWindowText text{std::string(kProgressCaption),
                                            std::string(kProgressLabel) + parts.baseName + parts.extension + "..."};
    CollectingReporter failures;
    bool converted = false;
    platform::RunInBackground(*this, text, [&](platform::TaskProgress& progress) {
        ConversionOptions options;
        options.progress = [&progress](uint64_t done, uint64_t total) { progress.SetProgress(done, total); };
        options.cancel = &progress.CancelFlag();
        converted = Convert(source, type, name, output, failures, options);
    });
    DialogReporter reporter(*this);
    for (size_t i = 0; i < failures.messages.size(); ++i) reporter.Report(failures.messages[i], failures.details[i]);
    if (!converted) return;  // failed or cancelled: stays open for another try
    platform::Dialog::OnOK();
}

bool CConverterDialog::Convert(const std::string& source, const std::string& type, const std::string& name,
                               const std::string& output, Reporter& reporter, const ConversionOptions& options) {
    return RunConversion(source, type, name, output, reporter, options);
}

void CConverterDialog::OnSysCommand(unsigned id, intptr_t param) {
    if ((id & 0xFFF0u) == IDM_ABOUTBOX) {
        CAboutDialog about;
        about.DoModal();
    } else {
        platform::Dialog::OnSysCommand(id, param);
    }
}

void CConverterDialog::OnPaint() {
    if (!IsIconic()) {
        platform::Dialog::OnPaint();
        return;
    }
    platform::PaintDC dc(*this);
    EraseIconBackground(dc);
    const int iconWidth = platform::GetSystemMetrics(platform::SM_CXICON);
    const int iconHeight = platform::GetSystemMetrics(platform::SM_CYICON);
    const platform::Rect client = GetClientRect();
    const int x = (client.Width() - iconWidth + 1) / 2;
    const int y = (client.Height() - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, icon_);
}

platform::Icon CConverterDialog::OnQueryDragIcon() { return icon_; }

}  // namespace korvane::app

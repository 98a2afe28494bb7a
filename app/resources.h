// The desktop program's resources: the two dialog templates, string 101, icon 128 and the version
// record, with the numbers they are known by.
#pragma once

#include <string_view>

#include "platform/dialog_template.h"
#include "platform/icon.h"
#include "platform/resources.h"

namespace korvane::app {

// Dialogs, string and icon.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDS_ABOUTBOX = 101;
inline constexpr int IDD_CONVERTER_DIALOG = 102;
inline constexpr int IDR_MAINFRAME = 128;

// Controls of the main dialog.
inline constexpr int IDC_SOURCE_FILE = 1000;   // "Source File" button
inline constexpr int IDC_HELIO_TYPE = 1002;    // type box
inline constexpr int IDC_OUTPUT_FILE = 1003;   // "Output File" button
inline constexpr int IDC_SOURCE_PATH = 1004;   // source field
inline constexpr int IDC_HELIO_NAME = 1005;    // name field
inline constexpr int IDC_OUTPUT_PATH = 1006;   // output field
inline constexpr int IDC_TYPE_LABEL = 1007;
inline constexpr int IDC_NAME_LABEL = 1008;

// The About entry of the system menu.
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// The maker's notice and web address, shown in the About box and in the version record.
inline constexpr std::string_view kMakerNotice = "Copyright (C) 2026 Korvane Project";
inline constexpr std::string_view kMakerWebAddress = "korvane.example.org";

// All of the above, as the platform layer looks them up; handed to the application object and to
// each dialog. (Not named Resources(): inside the application class that name is WinApp's own.)
const platform::ResourceModule& ProgramResources();

const platform::DialogTemplate& ConverterDialogTemplate();
const platform::DialogTemplate& AboutDialogTemplate();
const platform::VersionInfo& VersionRecord();
platform::Icon MainIcon();

}  // namespace korvane::app

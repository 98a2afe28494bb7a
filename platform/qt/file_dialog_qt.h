// How a file dialog request becomes a Qt file dialog. Shared with the tests, which check the
// configured dialog without ever showing it.
#pragma once

#include <QSize>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <optional>
#include <vector>

#include "platform/file_dialog.h"

class QFileDialog;

namespace korvane::platform::qt {

// Lets through folders and the files that match the selected filter entry (MatchesFilterEntry:
// without regard to case, "*.*" matching every name).
class FileFilterProxy final : public QSortFilterProxyModel {
public:
    FileFilterProxy(std::vector<FileFilterEntry> entries, QObject* parent);
    void SelectEntry(int index);
    int SelectedEntry() const { return selected_; }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

private:
    std::vector<FileFilterEntry> entries_;
    int selected_ = -1;
};

QStringList QtNameFilters(const std::vector<FileFilterEntry>& entries);

// Sets up the dialog from the request: mode, default suffix, overwrite question, filters (the
// request's selected entry chosen) and the initial file name.
FileFilterProxy* ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

// The desktop's own chooser opens at this size in logical pixels, which shows names, sizes and
// dates uncut, or at the size the user last left it at in this run; never larger than the free
// area of the screen it opens on.
inline constexpr int kFileDialogWidth = 800;
inline constexpr int kFileDialogHeight = 500;

// The size a file dialog opens at: the size the last one was left at in this run, or
// kFileDialogWidth x kFileDialogHeight, cut to the free area of the screen.
QSize FileDialogSize(const std::optional<QSize>& last, const QSize& available);

// Makes the detail view's size and date columns wide enough for their texts in the desktop's
// language ("1023.9 KiB", a date with its time), and gives the names the rest of the width once
// the dialog is shown; a column the user has made wider stays so.
void WidenDetailColumns(QFileDialog& dialog);

}  // namespace korvane::platform::qt

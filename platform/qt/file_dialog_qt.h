// How a file dialog request becomes a Qt file dialog. Shared with the tests, which check the
// configured dialog without ever showing it.
#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>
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

}  // namespace korvane::platform::qt

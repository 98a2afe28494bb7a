// The desktop's file dialog on Qt, and its message box.
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QSortFilterProxyModel>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/qt/file_dialog_qt.h"
#include "platform/qt/qt_access.h"
#include "platform/qt/qt_text.h"

namespace korvane::platform::qt {

FileFilterProxy::FileFilterProxy(std::vector<FileFilterEntry> entries, QObject* parent)
    : QSortFilterProxyModel(parent), entries_(std::move(entries)) {}

void FileFilterProxy::SelectEntry(int index) {
    if (index == selected_) return;
    selected_ = index;
    invalidateFilter();
}

bool FileFilterProxy::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (selected_ < 0 || selected_ >= static_cast<int>(entries_.size())) return true;
    const QModelIndex index = sourceModel()->index(row, 0, parent);
    if (auto* files = qobject_cast<QFileSystemModel*>(sourceModel()); files && files->isDir(index)) return true;
    return MatchesFilterEntry(FromQt(index.data(Qt::DisplayRole).toString()), entries_[static_cast<size_t>(selected_)]);
}

QStringList QtNameFilters(const std::vector<FileFilterEntry>& entries) {
    // Qt shows "Description (patterns)" and, with the details hidden, the description alone. The
    // names themselves are sorted out by FileFilterProxy, so Qt's own patterns let everything by.
    QStringList filters;
    for (const FileFilterEntry& entry : entries) filters << ToQt(entry.description) + QStringLiteral(" (*)");
    return filters;
}

FileFilterProxy* ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);  // our filter rules, on every desktop
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, (request.flags & OFN_OVERWRITEPROMPT) == 0);
    dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QString suffix = ToQt(request.defaultExtension);
    if (suffix.startsWith(u'.')) suffix.remove(0, 1);
    dialog.setDefaultSuffix(suffix);

    auto* proxy = new FileFilterProxy(request.filters, &dialog);
    dialog.setProxyModel(proxy);
    const QStringList names = QtNameFilters(request.filters);
    if (!names.isEmpty()) {
        dialog.setNameFilters(names);
        dialog.selectNameFilter(names.value(request.selectedFilter));
        proxy->SelectEntry(request.selectedFilter);
        // The dialog names the chosen entry either as given or, with its details hidden, by the
        // description alone.
        std::vector<QString> descriptions;
        for (const FileFilterEntry& entry : request.filters) descriptions.push_back(ToQt(entry.description).simplified());
        QObject::connect(&dialog, &QFileDialog::filterSelected, proxy, [proxy, names, descriptions](const QString& name) {
            int index = static_cast<int>(names.indexOf(name));
            for (size_t i = 0; index < 0 && i < descriptions.size(); ++i) {
                if (descriptions[i] == name.simplified()) index = static_cast<int>(i);
            }
            proxy->SelectEntry(index);
        });
    }

    const QString initial = ToQt(request.initialFileName);
    if (!initial.isEmpty()) {
        const QFileInfo info(initial);
        if (info.isAbsolute() && info.dir().exists()) {
            dialog.setDirectory(info.dir());
            dialog.selectFile(info.fileName());
        } else {
            dialog.selectFile(initial);
        }
    }
    return proxy;
}

namespace {

class QtFileChooser final : public FileChooser {
public:
    std::optional<std::string> Choose(const FileDialogRequest& request) override {
        QWidget* owner = request.owner ? WindowOf(*request.owner) : nullptr;
        QFileDialog dialog(owner);
        ConfigureFileDialog(dialog, request);
        const int result = dialog.exec();
        ReactivateOwner(owner);
        if (result != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return FromQt(QDir::toNativeSeparators(files.front()));
    }
};

class QtMessageBox final : public MessageBoxHandler {
public:
    int Show(const MessageBoxRequest& request) override {
        const QMessageBox::Icon icon = (request.type & 0xF0) == MB_ICONERROR ? QMessageBox::Critical : QMessageBox::NoIcon;
        QWidget* owner = request.owner ? WindowOf(*request.owner) : nullptr;
        QMessageBox box(icon, ToQt(request.caption), ToQt(request.text), QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        ReactivateOwner(owner);
        return IDOK;
    }
};

}  // namespace
}  // namespace korvane::platform::qt

namespace korvane::platform::backend {

FileChooser& DesktopFileChooser() {
    static qt::QtFileChooser chooser;
    return chooser;
}

MessageBoxHandler& DesktopMessageBox() {
    static qt::QtMessageBox box;
    return box;
}

}  // namespace korvane::platform::backend

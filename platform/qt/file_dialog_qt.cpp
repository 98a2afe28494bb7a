// The desktop's file dialog on Qt.
// Implements: a request's filters (without regard to case, "*.*" for every name), default suffix,
//   overwrite question and initial folder; the dialog's size within the screen; columns wide
//   enough for their texts.
// Leaves to Qt: the dialog itself (Qt's own widget dialog, not the desktop portal's).
// Leaves to the shared layer (platform/file_dialog.cpp): the chooser a test sets in place of
//   this one.
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <algorithm>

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

QSize FileDialogSize(const std::optional<QSize>& last, const QSize& available) {
    return last.value_or(QSize(kFileDialogWidth, kFileDialogHeight)).boundedTo(available);
}

void WidenDetailColumns(QFileDialog& dialog) {
    // The columns are those of QFileSystemModel: name, size, type, date modified. Qt gives the
    // size and date columns room for "128.88 GB" and "10/29/81 02:02PM", which "KiB" and longer
    // date forms overflow.
    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr || view->header()->count() < 4) return;
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    const QLocale locale = QLocale::system();
    const int padding = 2 * metrics.horizontalAdvance(QLatin1Char('M'));  // cell margins
    const QString size = locale.formattedDataSize(1023 * 1024 + 1000);
    const QString date = locale.toString(QDateTime(QDate(2025, 12, 28), QTime(23, 58, 58)), QLocale::ShortFormat);
    header->resizeSection(1, std::max(header->sectionSize(1), metrics.horizontalAdvance(size) + padding));
    header->resizeSection(3, std::max(header->sectionSize(3), metrics.horizontalAdvance(date) + padding));
    // Once the dialog is laid out, the names get the room the other columns leave.
    QTimer::singleShot(0, view, [view] {
        QHeaderView* h = view->header();
        int others = 0;
        for (int i = 1; i < h->count(); ++i) others += h->isSectionHidden(i) ? 0 : h->sectionSize(i);
        const int rest = view->viewport()->width() - others;
        if (rest > h->sectionSize(0)) h->resizeSection(0, rest);
    });
}

namespace {

class QtFileChooser final : public FileChooser {
public:
    std::optional<std::string> Choose(const FileDialogRequest& request) override {
        QWidget* owner = request.owner ? WindowOf(*request.owner) : nullptr;
        QFileDialog dialog(owner);
        ConfigureFileDialog(dialog, request);
        const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
        if (screen) dialog.resize(FileDialogSize(lastSize_, screen->availableGeometry().size()));
        WidenDetailColumns(dialog);
        const int result = dialog.exec();
        lastSize_ = dialog.size();
        ReactivateOwner(owner);
        if (result != QDialog::Accepted) return std::nullopt;
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return std::nullopt;
        return FromQt(QDir::toNativeSeparators(files.front()));
    }

private:
    std::optional<QSize> lastSize_;  // as the user left the last file dialog of this run
};

}  // namespace
}  // namespace korvane::platform::qt

namespace korvane::platform::backend {

std::unique_ptr<FileChooser> MakeDesktopFileChooser() { return std::make_unique<qt::QtFileChooser>(); }

}  // namespace korvane::platform::backend

// How a file dialog request becomes a Qt file dialog. The layer's rules that every backend shares
// are in platform_test.cpp.
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTest>
#include <cstring>

#include "app/settings.h"
#include "gui_test_support_qt.h"
#include "platform/archive.h"
#include "platform/dialog_template.h"
#include "platform/file_dialog.h"
#include "platform/icon.h"
#include "platform/qt/file_dialog_qt.h"
#include "platform/system.h"

namespace korvane::testing {
namespace {

// The dialog is configured but never shown, so the test reads the request's effect from the
// dialog's properties and from the proxy that ConfigureFileDialog returns.
TEST(QtFileDialog, SaveRequest) {
    platform::FileDialog request(false, ".hdb", "/nowhere/old.hdb", platform::OFN_OVERWRITEPROMPT,
                                 "Output Velt File (*.hdb)|*.hdb|All Files (*.*)|*.*||", nullptr);
    QFileDialog dialog;
    platform::qt::FileFilterProxy* proxy = platform::qt::ConfigureFileDialog(dialog, request.Request());
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    // The request's extension has a leading dot; the suffix comes out without it.
    EXPECT_EQ(dialog.defaultSuffix(), "hdb");
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    // The trailing (*) makes Qt's own pattern accept every name, which leaves the narrowing by
    // pattern to the proxy.
    EXPECT_EQ(dialog.nameFilters(), (QStringList{"Output Velt File (*.hdb) (*)", "All Files (*.*) (*)"}));
    EXPECT_EQ(dialog.selectedNameFilter(), "Output Velt File (*.hdb)");  // shown without Qt's pattern
    EXPECT_EQ(proxy->SelectedEntry(), 0);
    // The user's choice of entry reaches the proxy, whichever form the dialog names it by.
    emit dialog.filterSelected("All Files (*.*)");
    EXPECT_EQ(proxy->SelectedEntry(), 1);
    emit dialog.filterSelected("Output Velt File (*.hdb) (*)");
    EXPECT_EQ(proxy->SelectedEntry(), 0);
}

TEST(QtFileDialog, OpenRequestStartsInTheFolderOfTheInitialName) {
    ScopedCurrentDirectory cwd;
    // The file is written first so that the initial name points at an existing entry the dialog
    // can select.
    WriteFileBytes(cwd.File("Story.z5"), "z");
    platform::FileDialog request(true, "", cwd.File("Story.z5"), platform::OFN_HIDEREADONLY,
                                 "Convertable Files|*.z5|All Files (*.*)|*.*||", nullptr);
    QFileDialog dialog;
    platform::qt::ConfigureFileDialog(dialog, request.Request());
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(dialog.defaultSuffix(), "");
    // Without OFN_OVERWRITEPROMPT in the request the confirmation is switched off, the reverse of
    // the save request above.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    // Both sides are made canonical because a temporary folder may be reached through a symbolic
    // link, which would make equal folders differ as text.
    EXPECT_EQ(QFileInfo(dialog.directory().path()).canonicalFilePath(), QFileInfo(QString::fromStdString(cwd.Path())).canonicalFilePath());
    EXPECT_EQ(dialog.selectedFiles().value(0), QString::fromStdString(cwd.File("Story.z5")));
}

TEST(QtFileDialog, ProxyShowsFoldersAndMatchingFilesOnly) {
    ScopedCurrentDirectory cwd;
    for (const char* name : {"STORY.Z5", "notes.TxT", "manual.pdf", "README"}) WriteFileBytes(cwd.File(name), "x");
    std::filesystem::create_directory(cwd.File("games"));
    QFileSystemModel files;
    // The model reads folders in the background, so the spy has to be connected before setRootPath
    // starts the loading, or the signal could be missed.
    QSignalSpy loaded(&files, &QFileSystemModel::directoryLoaded);
    const QModelIndex root = files.setRootPath(QString::fromStdString(cwd.Path()));
    ASSERT_TRUE(loaded.wait(5000) || files.rowCount(root) > 0);
    // Four files and one folder make five rows. The check is retried while events run, as rows may
    // arrive after the first ones.
    QTRY_COMPARE(files.rowCount(root), 5);

    platform::qt::FileFilterProxy proxy(platform::ParseFileFilter("Convertable Files|*.z5;*.txt|All Files (*.*)|*.*||"), nullptr);
    proxy.setSourceModel(&files);
    // Collects the names the proxy lets through below the root. Sorting makes the result
    // independent of the row order; it is case-sensitive, so STORY.Z5 comes before games.
    auto shown = [&] {
        QStringList names;
        const QModelIndex proxyRoot = proxy.mapFromSource(root);
        for (int row = 0; row < proxy.rowCount(proxyRoot); ++row) names << proxy.index(row, 0, proxyRoot).data().toString();
        names.sort();
        return names;
    };
    // Entry 0 accepts *.z5 and *.txt in either case, so manual.pdf and README drop out, while the
    // folder games stays although it matches neither pattern.
    proxy.SelectEntry(0);
    EXPECT_EQ(shown(), (QStringList{"STORY.Z5", "games", "notes.TxT"}));
    // Switching the entry has to refilter the rows already loaded. README returns although it has
    // no dot, because *.* accepts every name.
    proxy.SelectEntry(1);
    EXPECT_EQ(shown(), (QStringList{"README", "STORY.Z5", "games", "manual.pdf", "notes.TxT"}));
}

}  // namespace
}  // namespace korvane::testing

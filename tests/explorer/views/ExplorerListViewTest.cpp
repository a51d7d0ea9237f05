/*
 * Checks the explorer's entry list inside a shown ExplorerView. A reload of the same folder is
 * merged into the model with row-level insert, remove and change signals, so the scroll position
 * and current row stay put. Under a full-colour icon theme, the up button's glyph fades when
 * disabled. Copying a path puts text, or a URL plus text, on the clipboard. The fixture's showing
 * helper stores the folder in the defaults before building the view, so the view opens it, and
 * then waits until the state has listed it.
 */
#include "explorer/views/ExplorerView.h"

#include "../ExplorerFixture.h"
#include "explorer/views/ExplorerEntryList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

class ExplorerListViewTest : public ExplorerTest {
protected:
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions
    // returning void; a listing that never ends still hands back the view.
    std::unique_ptr<ExplorerView> showing(const QString &folder, QSize size = {600, 400})
    {
        storeFolder(folder);
        auto view = std::make_unique<ExplorerView>(defaults, services);
        view->resize(size);
        view->show();
        EXPECT_TRUE(listed(*view->state()));
        return view;
    }
};

// A new listing of the same folder changes only the rows that changed: the list keeps its
// scroll position and every other row.
TEST_F(ExplorerListViewTest, AListingOfTheSameFolderIsMergedIntoTheRowsInPlace)
{
    // Names are zero-padded to three digits (7 gives file-007.txt), so name order matches i and
    // row n holds file-n. The 120 rows overflow the 300-pixel-high view, so the list has something
    // to scroll.
    for (int i = 0; i < 120; ++i)
        dir.file(QStringLiteral("file-%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
    auto view = showing(dir.path(), {400, 300});
    ExplorerEntryList *list = view->entryList();
    QAbstractItemModel *model = list->model();
    ASSERT_EQ(model->rowCount(), 120);
    QScrollBar *bar = list->verticalScrollBar();
    // This is half the scroll range. It is checked to be above zero, so the later equality really
    // shows a kept position.
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    ASSERT_GT(scrolled, 0);
    list->setCurrentIndex(model->index(60, 0));

    // The spies are attached after the first listing, so they count only what the reload emits.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // There are four changes: file-050b sorts between file-050 and file-051, two files go, and
    // file-020 gets longer content so its row changes. Traced: file-050 sits at row 50, two rows
    // above it vanish, so it moves to 48 and the new name lands at 49; file-020 drops from row 20
    // to 18.
    dir.file(QStringLiteral("file-050b.txt"), "new");
    QFile::remove(dir.at(QStringLiteral("file-010.txt")));
    QFile::remove(dir.at(QStringLiteral("file-011.txt")));
    dir.file(QStringLiteral("file-020.txt"), "grown");
    view->state()->reload();
    EXPECT_EQ(model->rowCount(), 120); // the listing comes whole, not piece by piece
    ASSERT_TRUE(listed(*view->state()));

    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 49); // after file-050, two rows having gone
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed[0][1].toInt(), 10);
    EXPECT_EQ(removed[0][2].toInt(), 11);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 18);
    EXPECT_EQ(model->index(18, 0).data().toString(), QStringLiteral("file-020.txt"));
    // 120 - 2 + 1 = 119.
    EXPECT_EQ(model->rowCount(), 119);
    EXPECT_EQ(bar->value(), scrolled);
    // The current row follows its entry, which now sits at row 59.
    EXPECT_EQ(list->currentIndex().data().toString(), QStringLiteral("file-060.txt"));

    // Another folder is a new list, seen from its top.
    view->state()->enterFolder({FilePath("/"), true, 0});
    ASSERT_TRUE(listed(*view->state()));
    // A different folder resets the model instead of merging into it, and the scroll returns to
    // the top.
    EXPECT_GE(resets.count(), 1);
    EXPECT_EQ(bar->value(), 0);
}

// An icon theme whose "go-up" is a full-colour picture (no symbolic variant to tint), as many
// desktop themes have it; in effect while it lives.
class ColourIconTheme {
public:
    // The current search paths and theme name are saved in the initialiser list, before they are
    // replaced below, so the destructor can put them back.
    ColourIconTheme() : m_paths(QIcon::themeSearchPaths()), m_name(QIcon::themeName())
    {
        QDir(m_dir.path()).mkpath(QStringLiteral("colour/16x16/actions"));
        QFile index(m_dir.filePath(QStringLiteral("colour/index.theme")));
        if (index.open(QIODevice::WriteOnly))
            index.write("[Icon Theme]\nName=colour\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        // A solid 16 by 16 square is saved as go-up.png in the theme's only directory; no
        // go-up-symbolic exists, which the test asserts.
        QImage arrow(16, 16, QImage::Format_ARGB32);
        arrow.fill(QColor(30, 140, 40));
        arrow.save(m_dir.filePath(QStringLiteral("colour/16x16/actions/go-up.png")));
        // The search paths are replaced, not added to, which leaves this theme as the only one Qt
        // can find.
        QIcon::setThemeSearchPaths({m_dir.path()});
        QIcon::setThemeName(QStringLiteral("colour"));
    }
    // This runs before the members are destroyed, so the global theme is restored while m_dir and
    // its files still exist.
    ~ColourIconTheme()
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setThemeName(m_name);
    }

private:
    QTemporaryDir m_dir;
    QStringList m_paths;
    QString m_name;
};

TEST_F(ExplorerListViewTest, TheUpButtonLooksDisabledAtTheRoot)
{
    ColourIconTheme theme;
    ASSERT_TRUE(QIcon::hasThemeIcon(QStringLiteral("go-up")));
    ASSERT_FALSE(QIcon::hasThemeIcon(QStringLiteral("go-up-symbolic")));
    dir.folder(QStringLiteral("sub"));
    auto view = showing(dir.path());
    auto *up = view->findChild<QAbstractButton *>(QStringLiteral("explorerUp"));
    ASSERT_TRUE(up->isEnabled());
    const QImage enabled = up->grab().toImage();

    view->state()->enterFolder({FilePath("/"), true, 0});
    ASSERT_FALSE(up->isEnabled());
    const QImage disabled = up->grab().toImage();
    EXPECT_NE(enabled, disabled);
    // The glyph fades: at its centre the disabled button is nearer the background's colour.
    const QRgb background = enabled.pixel(2, enabled.height() / 2);
    // This is the Manhattan distance over red, green and blue, ignoring alpha; black against white
    // is 765.
    const auto distance = [&](QRgb c) {
        return std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background))
               + std::abs(qBlue(c) - qBlue(background));
    };
    const QPoint centre(enabled.width() / 2, enabled.height() / 2);
    // The disabled centre must be under half the enabled one's distance: with 300 when enabled,
    // the disabled centre must be below 150.
    EXPECT_LT(distance(disabled.pixel(centre)), distance(enabled.pixel(centre)) / 2);
}

TEST_F(ExplorerListViewTest, CopyPathGivesTextForUtf8AndTheExactUriOtherwise)
{
    const FilePath folder = FilePath::fromText(dir.path());
    const FilePath odd = folder.child("caf\xE9.txt");
    // The name is created through POSIX open with FilePath's own bytes, so it never passes through
    // QString. O_EXCL makes the call fail if the file already exists.
    const int fd = ::open(odd.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    dir.file(QStringLiteral("plain.txt"));
    auto view = showing(dir.path());
    ASSERT_EQ(view->state()->entries().size(), 2);

    for (const FileEntry &entry : view->state()->entries()) {
        view->copyEntryPath(entry);
        const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
        // The odd name is carried as a URL that converts back to the same FilePath, with its
        // display string as text. The plain name gets text only, equal to its path.
        if (entry.path == odd) {
            ASSERT_TRUE(copied->hasUrls());
            EXPECT_EQ(FilePath::fromUrl(copied->urls().value(0)), odd);
            EXPECT_EQ(copied->text(), odd.toDisplayString());
        } else {
            EXPECT_FALSE(copied->hasUrls());
            EXPECT_EQ(copied->text(), dir.at(QStringLiteral("plain.txt")));
        }
    }
}

} // namespace

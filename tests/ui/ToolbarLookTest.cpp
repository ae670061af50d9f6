/*
 * Checks that the toolbar and the clear button show the program's own symbols whatever icon theme
 * the desktop has. A temporary theme offers red squares under common icon names, and the case
 * first confirms that Qt finds them before it counts red pixels in the view's icons. The theme is
 * state of the whole process, so it is set before the view is built and put back by the destructor
 * of RedIconTheme.
 */
#include "ContentView.h"
#include "ShellTestSupport.h"

#include <QAction>
#include <QDir>
#include <QIcon>
#include <QPushButton>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// An icon theme whose every picture is a red square, standing in for a
// desktop's full-colour theme.
struct RedIconTheme {
    QTemporaryDir folder;
    // Read by the member initialisers, before the constructor body changes the settings, so that
    // the destructor can restore them.
    QStringList oldPaths = QIcon::themeSearchPaths();
    QString oldName = QIcon::themeName();

    explicit RedIconTheme(const QStringList& names)
    {
        const QDir theme(folder.filePath("red"));
        theme.mkpath("apps");
        QFile index(theme.filePath("index.theme"));
        index.open(QIODevice::WriteOnly);
        // A scalable directory from 8 to 512 lets the one 24 pixel picture answer requests for any
        // size in that range.
        index.write("[Icon Theme]\nName=Red\nDirectories=apps\n\n[apps]\nSize=24\nType=Scalable\nMinSize=8\n"
                    "MaxSize=512\n");
        index.close();
        for (const QString& name : names)
            ShellTest::photo(24, 24, Qt::red).save(theme.filePath("apps/" + name + ".png"));
        // The path is the parent of "red", because Qt looks for a directory with the theme's name
        // inside each search path.
        QIcon::setThemeSearchPaths({ folder.path() });
        QIcon::setThemeName("red");
    }
    ~RedIconTheme()
    {
        QIcon::setThemeSearchPaths(oldPaths);
        QIcon::setThemeName(oldName);
    }
};

int redPixels(const QIcon& icon)
{
    const QImage image = icon.pixmap(24, 24).toImage().convertToFormat(QImage::Format_ARGB32);
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // The condition adds 1 or 0. Fully transparent pixels are left out, as their colour is
            // not seen.
            red += colour.alpha() > 0 && colour.red() > 200 && colour.green() < 60;
        }
    return red;
}

} // namespace

TEST(ToolbarLook, KeepsItsOwnSymbolsUnderAnyIconTheme)
{
    const QStringList themed = { "document-open", "edit-undo", "edit-redo", "view-split-left-right", "zoom-out",
        "zoom-fit-best", "zoom-in", "document-save", "edit-copy", "tools-wizard", "edit-clear" };
    const RedIconTheme theme(themed);
    ASSERT_TRUE(QIcon::hasThemeIcon("document-open"));
    // Without this check, a theme that failed to load would let the counts of 0 below pass. A full
    // square has 24 × 24 = 576 red pixels at a pixel ratio of 1.
    ASSERT_GT(redPixels(QIcon::fromTheme("document-open")), 100);

    QTemporaryDir folder;
    KestroModel model(closedSource(), folder.path());
    ContentView view(model);
    const QList<QAction*> items = view.toolbar()->actions();
    ASSERT_EQ(items.size(), 10);
    for (QAction* item : items) {
        EXPECT_EQ(redPixels(item->icon()), 0) << item->objectName().toStdString();
        // An icon without a picture has no red pixels either, so its image must have a width.
        EXPECT_GT(item->icon().pixmap(24, 24).toImage().width(), 0);
    }
    EXPECT_EQ(redPixels(view.findChild<QPushButton*>("clearMaskButton")->icon()), 0);
}

/*
 * Fills a 64 KiB tmpfs mounted over a temporary folder to see how saveBytes fails when space runs
 * out. Three saves run in a row, a small one and two that cannot fit; the results are read back,
 * and the mount is taken away before the checks.
 */
#include "platform/SaveBytes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// What does not fit leaves no file, and a file that was there stays whole; a
// small filesystem of its own needs the rights to mount one.
TEST(SaveBytes, AFullDiskLeavesTheOldFileAndNoNewOne)
{
    QTemporaryDir mountPoint;
    if (::geteuid() != 0
        || ::mount("kestro-test", QFile::encodeName(mountPoint.path()).constData(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small filesystem needs root";
    const QString kept = QDir(mountPoint.path()).filePath("kept.bin");
    const QString fresh = QDir(mountPoint.path()).filePath("fresh.bin");
    const QByteArray small(4096, 'k');
    // Four times the size of the whole mount, so it cannot fit even when the folder is empty.
    const QByteArray large(256 * 1024, 'x');
    const std::optional<QString> first = saveBytes(kept, small);
    const std::optional<QString> over = saveBytes(kept, large);
    const std::optional<QString> other = saveBytes(fresh, large);
    // Read while still mounted: the files vanish with the tmpfs.
    const QByteArray keptAfter = readAll(kept);
    const QStringList left = QDir(mountPoint.path()).entryList(QDir::Files | QDir::Hidden);
    ::umount(QFile::encodeName(mountPoint.path()).constData());

    // An empty optional means saved; otherwise it holds the failure's text.
    EXPECT_FALSE(first.has_value());
    ASSERT_TRUE(over.has_value());
    EXPECT_TRUE(over->contains("space")) << over->toStdString();
    EXPECT_TRUE(other.has_value());
    EXPECT_EQ(keptAfter, small);
    EXPECT_EQ(left, QStringList { "kept.bin" });
}

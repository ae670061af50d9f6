// A disk that fills up in the middle of a batch.

#include "EraseCliFixture.h"
#include "erase/EraseRecipe.h"
#include "provisioning/LamaSource.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <cstdlib>

namespace {

TEST_F(EraseCli, AFullDiskStopsTheBatch)
{
    // A small filesystem of its own; mounting one needs root.
    ASSERT_TRUE(QDir().mkpath(path("small")));
    const QByteArray small = QFile::encodeName(path("small"));
    if (std::system(("mount -t tmpfs -o size=600k tmpfs '" + small + "' 2>/dev/null").constData()) != 0)
        GTEST_SKIP() << "can't mount a small filesystem here";
    struct Unmount {
        QByteArray folder;
        ~Unmount() { [[maybe_unused]] const int status = std::system(("umount '" + folder + "'").constData()); }
    } unmount { small };

    QStringList photos;
    // Noise, so that each output takes its full size on the disk.
    QByteArray noise(300 * 250 * 3, Qt::Uninitialized);
    QRandomGenerator random(25);
    for (char& byte : noise)
        byte = char(random.bounded(256));
    const QString first = TestImages::writeBands(path("p0.png"), noise, 300, 250, 3);
    TestImages::writeBands(path("mask.png"), softDisc(300, 250, 150, 125, 10, 20), 300, 250, 1);
    for (int i = 0; i < 8; ++i) {
        photos += path(QStringLiteral("p%1.png").arg(i));
        QFile::copy(first, photos.last());
    }
    // A recipe's photos may be between passes when the disk fills.
    EraseRecipe recipe;
    recipe.width = 300;
    recipe.height = 250;
    recipe.network = LamaSource::standard().sha256.toLower();
    recipe.passes = { EraseReplay::keep(softDisc(300, 250, 100, 100, 10, 20), 300, 250),
        EraseReplay::keep(softDisc(300, 250, 200, 150, 10, 20), 300, 250) };
    ASSERT_EQ(recipe.write(path("two.kestro-recipe")), std::nullopt);
    for (const QStringList& erase :
        { QStringList { "--mask", path("mask.png") }, QStringList { "--recipe", path("two.kestro-recipe") } }) {
        SCOPED_TRACE(erase.join(' ').toStdString());
        ASSERT_TRUE(QDir(path("small/out")).removeRecursively());
        // Two writers, which may both meet the full disk before the run stops.
        const int jobs = 2;
        const Outcome outcome = run(erase
            + QStringList { "-o", path("small/out"), "--jobs", QString::number(jobs), "--report", path("report.json") }
            + photos);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.err.contains("No space left on device")) << outcome.err.toStdString();
        const QStringList written = tree("small/out");
        int notAttempted = 0, failed = 0, full = 0;
        for (const QByteArray& line : TestImages::readAll(path("report.json")).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            const QString status = object["status"].toString();
            notAttempted += status == "not attempted";
            failed += status == "failed";
            full += status == "failed" && object["message"].toString().contains("No space left on device");
        }
        // Each photo that failed to write is counted as failed. The run stops at
        // the first full disk, so at most one photo a writer meets it; a write
        // whose failure is not known for a full disk does not stop the run.
        EXPECT_GE(full, 1);
        EXPECT_LE(full, jobs) << outcome.err.toStdString();
        EXPECT_GE(failed, full);
        EXPECT_GE(notAttempted, 1);
        EXPECT_EQ(written.size() + failed + notAttempted, 8) << written.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.contains(
            QStringLiteral("stopped (No space left on device): %1 photos not attempted").arg(notAttempted)))
            << outcome.err.toStdString();
        // Only finished files, none half-written.
        for (const QString& name : written)
            EXPECT_FALSE(name.endsWith(".part")) << name.toStdString();
    }
}

} // namespace

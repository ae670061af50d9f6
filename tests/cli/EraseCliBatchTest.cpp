// Batches: which photos a run takes, every job count, resuming, the report, and runs shared between machines.

#include "EraseCliFixture.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>

namespace {

// Six photos meet five masks, so one run shows both results at once: a missing mask fails its own
// photo and turns the exit status to 1, yet the other five are still written.
TEST_F(EraseCli, BatchWritesEveryPhotoWithAMaskAndReportsTheOthers)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    for (const char* name : { "a", "b", "c", "d", "e" }) {
        photos += TestImages::writePattern(path(QStringLiteral("%1.png").arg(name)), 80, 60);
        // The QByteArray makes this a comparison of text; two char pointers would compare
        // addresses. Photo c goes without a mask and is the one failure expected below.
        if (QByteArray(name) != "c")
            TestImages::writeBands(
                path(QStringLiteral("masks/%1.png").arg(name)), softDisc(80, 60, 40, 30, 5, 10), 80, 60, 1);
    }
    // The mask may differ from its photo in format and in band count: f.tif is paired with a
    // three-band f.jpg by base name alone. The output keeps the photo's own extension, as no
    // --format is given.
    photos += TestImages::writePattern(path("f.tif"), 80, 60);
    TestImages::writeBands(path("masks/f.jpg"), threeBands(softDisc(80, 60, 40, 30, 5, 10)), 80, 60, 3);

    const Outcome outcome = run(QStringList { "--masks", path("masks"), "-o", path("out"), "--jobs", "3" } + photos);
    EXPECT_EQ(outcome.status, 1);
    // Compared whole, so any extra warning on standard error fails the test too. The counts add up
    // to the six photos: a, b, d, e and f written, c failed.
    EXPECT_EQ(outcome.err,
        "kestro-erase: " + path("c.png") + ": no mask named c.* in " + path("masks")
            + "\n5 written, 0 skipped, 1 failed (see above)\n");
    // Hidden files are listed as well, so a temporary file left behind by one of the three jobs
    // would show up here.
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files | QDir::Hidden, QDir::Name),
        QStringList({ "a.png", "b.png", "d.png", "e.png", "f.tif" }));
    // Standard output has one line for each written photo; the failure of c goes to standard error
    // only.
    EXPECT_EQ(outcome.out.count(QLatin1Char('\n')), 5);

    // Every photo written now: the run succeeds, and the outputs already there stay.
    const Outcome again
        = run({ "--masks", path("masks"), "-o", path("out2"), "--format", "webp", photos[0], photos[1] });
    // Only a and b are passed, both with masks, so nothing fails and the status is 0. With
    // --format webp the base name stays and the extension changes.
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_EQ(QDir(path("out2")).entryList(QDir::Files), QStringList({ "a.webp", "b.webp" }));
}

// However many threads read and write, every photo is erased once, with the
// same bytes, and reported once; photos of different sizes are ready for the
// network, and written, in another order than given.
TEST_F(EraseCli, EveryJobCountWritesEachPhotoOnceWithTheSameBytes)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    // The sizes run from 40 × 30 to 1400 × 1000 and are not in order of size, so that jobs
    // overtake one another. `painted` is false for the one photo whose mask is entirely zero.
    const struct {
        const char* name;
        int width, height;
        bool painted;
    } photos[] = {
        { "large", 1400, 1000, true },
        { "tiny", 40, 30, true },
        { "blank", 80, 60, false },
        { "wide", 900, 200, true },
        { "small", 120, 90, true },
        { "tall", 300, 800, true },
    };
    QStringList names;
    for (const auto& photo : photos) {
        names += TestImages::writePattern(path(QStringLiteral("%1.png").arg(photo.name)), photo.width, photo.height);
        // The disc scales with the shorter side and stays inside the photo. For "tall", 300 × 800,
        // r is 37.5 and the outer radius 75, around the centre (100, 400), so the mask covers x
        // from 25 to 175.
        const double r = std::min(photo.width, photo.height) / 8.0;
        // The blank mask exists and has the right size but marks nothing, which the run counts as
        // skipped, not failed. The cast to qsizetype comes before the multiplication, so the
        // product is not computed in int.
        const QByteArray mask = photo.painted
            ? softDisc(photo.width, photo.height, photo.width / 3.0, photo.height / 2.0, r, 2 * r)
            : QByteArray(qsizetype(photo.width) * photo.height, '\0');
        TestImages::writeBands(
            path(QStringLiteral("masks/%1.png").arg(photo.name)), mask, photo.width, photo.height, 1);
    }
    // This photo gets no mask file, so each run has exactly one failure beside the one skipped
    // photo and the five written ones.
    names += path("unmasked.png");
    TestImages::writePattern(names.last(), 50, 40);
    const QStringList written = { "large.png", "small.png", "tall.png", "tiny.png", "wide.png" };

    // "1" has to stay first: its folder, out-1, is the reference for the byte comparison in the
    // later rounds. The empty entry passes no --jobs at all and so tests the program's default.
    const QStringList jobs[] = { { "--jobs", "1" }, { "--jobs", "2" }, { "--jobs", "3" }, {} };
    for (const QStringList& option : jobs) {
        // last() must not be called on an empty list, hence the separate name for the default
        // round.
        const QString name = option.isEmpty() ? QStringLiteral("default") : option.last();
        SCOPED_TRACE(name.toStdString());
        const QString out = "out-" + name;
        const Outcome outcome
            = run(QStringList { "--masks", path("masks"), "-o", path(out), "--report", path(out + ".json") } + option
                + names);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.err.endsWith("5 written, 1 skipped, 1 failed (see above)\n")) << outcome.err.toStdString();
        EXPECT_EQ(outcome.out.count(QLatin1Char('\n')), 5);
        EXPECT_EQ(tree(out), written);
        // The first round compares out-1 with itself; from the second on, a difference means that
        // the number of jobs changed the result. EXPECT_TRUE on == keeps image bytes out of a
        // failure message.
        for (const QString& file : written)
            EXPECT_TRUE(TestImages::readAll(path(out + "/" + file)) == TestImages::readAll(path("out-1/" + file)))
                << file.toStdString();
        QStringList reported;
        for (const QByteArray& line : TestImages::readAll(path(out + ".json")).split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            // The piece after the final newline parses to an empty object and is passed over. A
            // damaged line would be passed over too, but its photo would then be missing from the
            // list compared below.
            if (!object.isEmpty())
                reported += QFileInfo(object["photo"].toString()).baseName() + "=" + object["status"].toString();
        }
        // Report lines may come in the order the photos finish, so they are sorted before
        // comparing. Duplicates survive the sort, so a photo reported twice fails the test.
        reported.sort();
        EXPECT_EQ(reported,
            QStringList({ "blank=skipped", "large=written", "small=written", "tall=written", "tiny=written",
                "unmasked=failed", "wide=written" }));
    }
}

// With no photo left to erase, the run must still come to an end, with status 1, a message and no
// output. Each reason for rejection is tried alone and then all together.
TEST_F(EraseCli, ABatchWhosePhotosAreAllRejectedEndsWithStatusOne)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    const QString lone = TestImages::writePattern(path("lone.png"), 40, 30);
    const QString twice = TestImages::writePattern(path("twice.png"), 40, 30);
    TestImages::writePattern(path("folder/inside.png"), 40, 30);
    // Two files in the masks folder share the base name "twice", which leaves the choice of mask
    // ambiguous; the photo is expected to be rejected rather than given either one.
    TestImages::writeBands(path("masks/twice.jpg"), threeBands(softDisc(40, 30, 20, 15, 3, 6)), 40, 30, 3);
    TestImages::writeBands(path("masks/twice.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);

    struct Case {
        const char* name;
        QStringList photos;
    };
    // The folder case holds inside.png, for which masks has no file.
    const Case cases[] = {
        { "no mask", { lone } },
        { "a folder", { path("folder") } },
        { "a missing file", { path("gone.png") } },
        { "two masks", { twice } },
        { "all of them", { lone, path("folder"), path("gone.png"), twice } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // run() gives up after two minutes and reports status -1: a hang.
        const Outcome outcome = run(QStringList { "--masks", path("masks"), "-o", path("out") } + test.photos);
        EXPECT_EQ(outcome.status, 1) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.startsWith("kestro-erase: ")) << outcome.err.toStdString();
        // The cases share one output folder without clearing it, which works because none may
        // write there. A folder that was not created also gives an empty list.
        EXPECT_TRUE(QDir(path("out")).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// Each case names the files expected below the output folder, so a photo wrongly taken, missed or
// renamed shows as a difference between two lists.
TEST_F(EraseCli, FoldersListsAndMaskRulesChooseThePhotos)
{
    for (const char* name : { "shoot/sub", "masks/sub", "beside" })
        ASSERT_TRUE(QDir().mkpath(path(name)));
    const QByteArray plane = softDisc(40, 30, 20, 15, 3, 6);
    for (const char* name : { "shoot/a.JPG", "shoot/b.jpeg", "shoot/c.png", "shoot/sub/d.png", "beside/e.png" })
        TestImages::writePattern(path(name), 40, 30);
    // A photo is known by its content, not its name.
    QFile::copy(path("shoot/c.png"), path("shoot/scan"));
    TestImages::writeBands(path("masks/scan.png"), plane, 40, 30, 1);
    // Only the --mask-suffix "_m" case can use this mask: masks holds no plain e.png, so a run
    // that ignored the suffix would fail for want of a mask.
    TestImages::writeBands(path("masks/e_m.png"), plane, 40, 30, 1);
    // A file that is no photo must be passed over in a folder without counting as a failure, since
    // the cases that take this folder expect status 0.
    TestImages::writeBytes(path("shoot/notes.txt"), "not a photo");
    for (const char* name :
        { "masks/a.png", "masks/b.png", "masks/c.png", "masks/sub/d.png", "beside/e_mask.png", "one.png" })
        TestImages::writeBands(path(name), plane, 40, 30, 1);
    // The list mixes a CRLF ending, an empty line and a plain LF. Exactly two photos must come out
    // of it, so the carriage return may not become part of the first path.
    TestImages::writeBytes(path("list.txt"), (path("shoot/a.JPG") + "\r\n\n" + path("shoot/c.png") + "\n").toUtf8());

    struct Case {
        const char* name;
        QStringList arguments;
        QStringList written;
        QByteArray input = {};
    };
    // Expected names are given in sorted order, as tree() returns them. The extensionless "scan"
    // comes out as scan.png, after its content. With --recursive, sub/d.png takes its mask from
    // masks/sub and keeps its subfolder in the output; without it, the photo is left out. In the
    // last case e_mask.png lies among the photos and must serve as a mask only.
    const Case cases[] = {
        { "a folder", { "--masks", path("masks"), path("shoot") }, { "a.JPG", "b.jpeg", "c.png", "scan.png" } },
        { "a folder and its subfolders", { "--masks", path("masks"), "--recursive", path("shoot") },
            { "a.JPG", "b.jpeg", "c.png", "scan.png", "sub/d.png" } },
        { "masks with a suffix in the masks folder",
            { "--masks", path("masks"), "--mask-suffix", "_m", path("beside/e.png") }, { "e.png" } },
        { "a list", { "--masks", path("masks"), "--from", path("list.txt") }, { "a.JPG", "c.png" } },
        { "a NUL-separated list on stdin", { "--masks", path("masks"), "--from", "-", "--null" }, { "b.jpeg", "c.png" },
            (path("shoot/b.jpeg") + QChar(0) + path("shoot/c.png") + QChar(0)).toUtf8() },
        { "one mask for all", { "--mask", path("one.png"), path("shoot") },
            { "a.JPG", "b.jpeg", "c.png", "scan.png" } },
        { "masks beside their photos", { "--mask-suffix", "_mask", path("beside") }, { "e.png" } },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // An output left from the previous case would make the next run refuse the same photo, as
        // neither --overwrite nor --skip-existing is given.
        QDir(path("out")).removeRecursively();
        const Outcome outcome = run(QStringList { "-o", path("out") } + test.arguments, 0, test.input);
        EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
        EXPECT_EQ(tree("out"), test.written) << outcome.out.toStdString();
        EXPECT_EQ(outcome.out.count(QStringLiteral(": written to ")), test.written.size());
    }
}

TEST_F(EraseCli, AResumedRunSkipsWhatIsWrittenAndReportsEveryPhoto)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    for (const char* name : { "a", "b", "c" }) {
        photos += TestImages::writePattern(path(QStringLiteral("%1.png").arg(name)), 40, 30);
        if (QByteArray(name) != "c")
            TestImages::writeBands(
                path(QStringLiteral("masks/%1.png").arg(name)), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    }
    // The runs below share these arguments, so they differ only in their options and in what
    // earlier runs left in the output folder.
    const QStringList batch = QStringList { "--masks", path("masks"), "-o", path("out") } + photos;
    const Outcome first = run(batch + QStringList { "--report", path("first.json") });
    EXPECT_EQ(first.status, 1);
    EXPECT_TRUE(first.err.endsWith("2 written, 0 skipped, 1 failed (see above)\n")) << first.err.toStdString();

    // Its mask found, the failed photo is all a resumed run erases.
    TestImages::writeBands(path("masks/c.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    const Outcome again = run(batch + QStringList { "--skip-existing", "--report", path("again.json") });
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    // Skipped photos do not appear on standard output: only c, erased this time, has a line. Its
    // failure in the first run left no output that could make it count as done.
    EXPECT_EQ(again.out, path("c.png") + ": written to " + path("out/c.png") + "\n");
    EXPECT_EQ(again.err, "1 written, 2 skipped, 0 failed\n");

    // Every output there: without a network, since a run that loaded one would fail.
    QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
    struct Case {
        const char* name;
        QStringList options;
        int status;
        QString err;
    };
    // "not resumed" has to stay last: every round writes resumed.json, and the check after the
    // loop expects the three failures of that final run.
    const Case cases[] = {
        { "resumed", { "--skip-existing" }, 0, "0 written, 3 skipped, 0 failed\n" },
        { "resumed quietly", { "--skip-existing", "-q" }, 0, "" },
        { "resumed verbosely", { "--skip-existing", "--verbose" }, 0,
            "kestro-erase: " + path("a.png") + ": skipped: " + path("out/a.png") + " exists\nkestro-erase: "
                + path("b.png") + ": skipped: " + path("out/b.png") + " exists\nkestro-erase: " + path("c.png")
                + ": skipped: " + path("out/c.png") + " exists\n0 written, 3 skipped, 0 failed\n" },
        { "not resumed", {}, 1, "" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Outcome outcome = run(batch + test.options + QStringList { "--report", path("resumed.json") });
        EXPECT_EQ(outcome.status, test.status) << outcome.err.toStdString();
        // Nothing is written in any of the four cases, not even in the one that ends with status
        // 1, so standard output stays empty throughout.
        EXPECT_EQ(outcome.out, "");
        if (test.status == 0) {
            EXPECT_EQ(outcome.err, test.err);
        } else {
            EXPECT_TRUE(outcome.err.contains("already exists (--overwrite replaces it, --skip-existing keeps it)"));
        }
    }

    // One JSON object a line, every photo once.
    const auto statuses = [&](const QString& name) {
        QStringList found;
        for (const QByteArray& line : TestImages::readAll(path(name)).split('\n')) {
            if (line.isEmpty())
                continue;
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            // The default of -1 makes a missing or non-numeric "seconds" fail, where a default of
            // 0 would let it pass.
            EXPECT_GE(object["seconds"].toDouble(-1), 0);
            EXPECT_TRUE(object.contains("mask") && object.contains("message"));
            // The output path is expected for skipped and failed photos too, so a reader of the
            // report can tell where the file would have gone.
            EXPECT_EQ(object["output"].toString(), path("out/") + object["photo"].toString().section('/', -1));
            found += object["photo"].toString().section('/', -1) + "=" + object["status"].toString();
        }
        found.sort();
        return found;
    };
    EXPECT_EQ(statuses("first.json"), QStringList({ "a.png=written", "b.png=written", "c.png=failed" }));
    EXPECT_EQ(statuses("again.json"), QStringList({ "a.png=skipped", "b.png=skipped", "c.png=written" }));
    EXPECT_EQ(statuses("resumed.json"), QStringList({ "a.png=failed", "b.png=failed", "c.png=failed" }));
    for (const QByteArray& text : TestImages::readAll(path("first.json")).split('\n')) {
        const QJsonObject line = QJsonDocument::fromJson(text).object();
        // The list of statuses has already shown that a.png is in this report, so the check inside
        // the condition does run.
        if (line["photo"].toString() == path("a.png")) {
            EXPECT_EQ(line["mask"].toString(), path("masks/a.png"));
        }
    }
}

// Three processes each take a part of the photo list and write to one output folder. Their joined
// reports must name each photo once, and the files must match those of a single run.
TEST_F(EraseCli, TheManyMachineRecipeErasesEveryPhotoOnceAsASingleRunDoes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
        GTEST_SKIP() << "GNU parallel is not installed";
    for (const char* name : { "shoot/photos", "shoot/masks" })
        ASSERT_TRUE(QDir().mkpath(path(name)));
    // Each name strains a different step: spaces, a quote and a leading dash the shell and the
    // option parser, accents and Japanese the encoding, upper case the find patterns. The newline
    // is why the list is separated by NUL from find through split to --null.
    const QStringList names = { "a photo with spaces.jpg", "Café été.JPG", "写真.jpeg", "-leading-dash.jpg",
        "UPPER.JPG", "plain.png", "quote's.tif", "new\nline.jpg" };
    for (const QString& name : names) {
        TestImages::writePattern(path("shoot/photos/" + name), 40, 30);
        const QString base = name.left(name.lastIndexOf('.'));
        TestImages::writeBands(path("shoot/masks/" + base + ".png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    }
    TestImages::writeBytes(path("shoot/photos/notes.txt"), "not a photo");

    // The README's recipe, on local job slots instead of --sshloginfile hosts.
    const QString recipe = QStringLiteral(R"(set -e
find photos -type f \( -iname '*.jpg' -o -iname '*.jpeg' -o -iname '*.png' -o -iname '*.tif' -o -iname '*.tiff' \
    -o -iname '*.webp' -o -iname '*.heic' \) -print0 | split -t '\0' -n r/3 - part.
parallel --jobs 3 --joblog parts.log \
    kestro-erase --from {} --null --masks masks -o clean --skip-existing --report {}.json ::: part.??
cat part.??.json > report.json
)");
    // split deals the eight names out in turn, so the three parts hold 3, 3 and 2 photos, and each
    // job writes a report named after its part.
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
    // The same single thread as in run(), so that the byte comparison at the end is not upset by
    // sums that vary with the thread count.
    environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), m_home.path()); // parallel keeps its notes there
    // parallel reads default options from this variable; this one silences its citation notice.
    environment.insert(QStringLiteral("PARALLEL"), QStringLiteral("--will-cite"));
    // The recipe calls kestro-erase by name, so the folder of the program under test goes first in
    // PATH, ahead of any installed copy.
    environment.insert(QStringLiteral("PATH"),
        QFileInfo(QStringLiteral(KESTRO_ERASE_PROGRAM)).absolutePath() + ':' + environment.value("PATH"));
    shell.setProcessEnvironment(environment);
    // The recipe's relative paths start here, which is why the reports name photos as "photos/…".
    shell.setWorkingDirectory(path("shoot"));
    shell.start(QStringLiteral("bash"), { QStringLiteral("-c"), recipe });
    ASSERT_TRUE(shell.waitForFinished(300000));
    EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();

    // Every photo once, written, in one of the parts.
    QStringList done;
    // Splitting at newlines is sound even for the photo with a newline in its name, because JSON
    // writes that character as an escape.
    for (const QByteArray& line : TestImages::readAll(path("shoot/report.json")).split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        EXPECT_EQ(object["status"].toString(), "written") << line.toStdString();
        done += object["photo"].toString();
    }
    done.sort();
    QStringList expected;
    for (const QString& name : names)
        expected += "photos/" + name;
    expected.sort();
    // Equal sorted lists rule out both a photo lost between the parts and one that two parts
    // erased.
    EXPECT_EQ(done, expected);

    // The same bytes as one run over the folder.
    const Outcome single = run({ "--masks", path("shoot/masks"), "-o", path("single"), path("shoot/photos") });
    EXPECT_EQ(single.status, 0) << single.err.toStdString();
    QStringList outputs = tree("shoot/clean");
    // Had two photos been given the same output name, there would be fewer than eight files here.
    EXPECT_EQ(outputs.size(), names.size());
    EXPECT_EQ(tree("single"), outputs);
    for (const QString& name : outputs)
        EXPECT_TRUE(TestImages::readAll(path("shoot/clean/" + name)) == TestImages::readAll(path("single/" + name)))
            << name.toStdString();
}

// Another machine of a shared run writes a photo's output after this run
// planned it: resumed with --skip-existing, the photo is skipped like one
// whose output was there from the start, and the other's file stays.
TEST_F(EraseCli, AnOutputWrittenMeanwhileIsSkippedWhenResuming)
{
    ASSERT_TRUE(QDir().mkpath(path("masks")));
    QStringList photos;
    // The seventh photo, p6, is the one the other machine finishes: coming last, it is still
    // unread while the run is held at its first write.
    for (int i = 0; i < 7; ++i) {
        photos += TestImages::writePattern(path(QStringLiteral("p%1.png").arg(i)), 64, 48);
        TestImages::writeBands(path(QStringLiteral("masks/p%1.png").arg(i)), softDisc(64, 48, 32, 24, 4, 8), 64, 48, 1);
    }
    const QString opened = path("opened");
    // The marker lies in the work folder, outside the output folder. Its appearance tells the test
    // that the run has planned its photos and reached a write.
    m_environment = { { "KESTRO_TEST_PART_OPENED", opened } };
    QProcess process;
    // One job: while the first write is held, no later photo is read.
    startHeld(process, QStringLiteral(KESTRO_ERASE_PROGRAM),
        QStringList { "--masks", path("masks"), "-o", path("out"), "--jobs", "1", "--skip-existing", "--report",
            path("report.json") }
            + photos);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(opened); }, 60000))
        << process.readAllStandardError().toStdString();
    // The text is no image, so the later comparison can tell this file from anything the run
    // itself would have written.
    TestImages::writeBytes(path("out/p6.png"), "the other machine's");
    ASSERT_TRUE(process.waitForFinished(60000));
    // An output that turns up during the run must not count as a failure, although it was absent
    // when the photos were planned.
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(TestImages::readAll(path("out/p6.png")), "the other machine's");
    for (const QByteArray& line : TestImages::readAll(path("report.json")).split('\n')) {
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        // The empty piece after the last newline has no "photo" and so does not match.
        if (object["photo"].toString() == path("p6.png"))
            EXPECT_EQ(object["status"].toString(), "skipped");
    }
}

} // namespace

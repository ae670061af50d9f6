// What a run says: a failure's reason, small mistakes, what it leaves out, names on one line, help, usage and language.

#include "EraseCliFixture.h"

#include <QFileInfo>

namespace {

// Starts the program with a chosen command line and checks its exit status, what it prints and the
// files it leaves behind. A table of cases shares one set of photos and masks made at the top of
// its test, so a case must not change what the next one finds: the loops compare the folder before
// and after a run, or remove what the run wrote. Status 0 is expected for finished work and for
// skips, 1 when a photo, mask, folder or network file fails, and 2 for wrong usage. German text is
// checked by setting the language before the runs.
TEST_F(EraseCli, EachFailureSaysWhyAndLeavesNoFile)
{
    // Orientation 6 turns the stored 96 × 64 into 64 × 96 upright, and a mask has to match the
    // upright size. mask.png does; stored-size.png has the sides swapped, and short.png has the
    // right width but 80 rows instead of 96, so that comparing the widths alone would let it
    // through.
    const QString photo = TestImages::writePatternWithMetadata(path("photo.jpg"), 96, 64, 6, cameraXmp);
    TestImages::writeBands(path("mask.png"), softDisc(64, 96, 30, 50, 8, 16), 64, 96, 1);
    TestImages::writeBands(path("stored-size.png"), softDisc(96, 64, 30, 30, 8, 16), 96, 64, 1);
    TestImages::writeBands(path("short.png"), softDisc(64, 80, 30, 40, 8, 16), 64, 80, 1);
    TestImages::writeBands(path("empty.png"), QByteArray(64 * 96, '\0'), 64, 96, 1);
    TestImages::writeBytes(path("notes.jpg"), "not a photo");
    // The first half of a real JPEG begins as an image does and fails only while its pixels are
    // decoded, unlike notes.jpg, which isn't recognised at all; the two have different messages.
    // This pattern is written without an orientation, which is why its case takes stored-size.png
    // as the mask.
    const QByteArray whole = TestImages::readAll(TestImages::writePattern(path("whole.jpg"), 96, 64));
    TestImages::writeBytes(path("cut.jpg"), whole.left(whole.size() / 2));
    QFile::remove(path("whole.jpg"));
    TestImages::writeBytes(path("kept.png"), "the user's own file");
    // A photo whose PNG outgrows a 4 KB file size limit.
    TestImages::writePattern(path("large.png"), 400, 300);
    TestImages::writeBands(path("large-mask.png"), softDisc(400, 300, 200, 150, 8, 16), 400, 300, 1);

    // The limit is in bytes and goes to run() with the arguments. It stays 0 except in the last
    // case, which gives 4096.
    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
        rlim_t fileSizeLimit = 0;
    };
    // Messages are matched as parts of standard error. The last one ends at the colon, because the
    // system's reason for hitting a file size limit differs from that of a disk that is really
    // full.
    const Case cases[] = {
        { "mask of the stored size", { photo, path("stored-size.png"), "-o", path("out.png") },
            "is 96 × 64 pixels, but the photo is 64 × 96 upright" },
        { "mask of the photo's width but shorter", { photo, path("short.png"), "-o", path("out.png") },
            "is 64 × 80 pixels, but the photo is 64 × 96 upright" },
        { "missing mask", { photo, path("absent.png"), "-o", path("out.png") },
            "the mask " + path("absent.png") + " doesn't exist" },
        { "unreadable photo", { path("notes.jpg"), path("mask.png"), "-o", path("out.png") },
            "notes.jpg: Couldn't read that file as an image." },
        { "truncated photo", { path("cut.jpg"), path("stored-size.png"), "-o", path("out.png") },
            "cut.jpg: Couldn't decode that image: it is damaged or incomplete." },
        { "missing photo", { path("gone.jpg"), path("mask.png"), "-o", path("out.png") },
            "gone.jpg: the photo doesn't exist" },
        { "existing output", { photo, path("mask.png"), "-o", path("kept.png") },
            path("kept.png") + " already exists (--overwrite replaces it, --skip-existing keeps it)" },
        { "output is the photo", { photo, path("mask.png"), "-o", photo },
            "won't write over the photo itself without --overwrite" },
        { "full disk", { path("large.png"), path("large-mask.png"), "-o", path("out.png") },
            "Couldn't write " + path("out.png") + ": ", 4096 },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Listed anew for each case, so a file left by one run is blamed on that run and not on
        // those after it.
        const QStringList before = files();
        const Outcome outcome = run(test.arguments, test.fileSizeLimit);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_TRUE(outcome.err.startsWith(QStringLiteral("kestro-erase: ")));
        EXPECT_TRUE(outcome.err.contains(test.message)) << outcome.err.toStdString();
        // One newline means one line: a failed single photo gets its reason and no closing count,
        // which the batch runs further down do print.
        EXPECT_EQ(outcome.err.count(QLatin1Char('\n')), 1) << outcome.err.toStdString();
        EXPECT_EQ(files(), before);
        // The list of names can't show that a file's content changed, so the bytes of kept.png are
        // compared as well.
        EXPECT_EQ(TestImages::readAll(path("kept.png")), QByteArray("the user's own file"));
    }
}

TEST_F(EraseCli, SmallMistakesGetClearAnswers)
{
    const QString photo = TestImages::writePattern(path("-leading-dash.png"), 40, 30);
    TestImages::writeBands(path("mask.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    TestImages::writeBands(path("empty.png"), QByteArray(40 * 30, '\0'), 40, 30, 1);
    TestImages::write16BitPng(path("deep.png"), 40, 30);
    TestImages::writePattern(path("plain.png"), 40, 30);
    // A plain file where a parent folder is needed: making a-file/out fails with the system's "Not
    // a directory", which the message must pass on.
    TestImages::writeBytes(path("a-file"), "a file, not a folder");

    // The files in written must exist after the run; the loop removes them again. Cases that
    // should write nothing leave it out.
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        QString message; // on stderr
        QStringList written = {};
    };
    // The first two cases give the same file name. Before -- it is taken for an option, a usage
    // error with status 2; after -- it is a photo and the run succeeds. An empty mask is a skip
    // and no failure, so it ends with 0 though nothing is written.
    const Case cases[] = {
        { "a name with a leading dash", { "-leading-dash.png", "mask.png", "-o", "out.png" }, 2,
            "kestro-erase: -leading-dash.png is not an option; put -- before file names that start with -" },
        { "the same after --", { "-o", "out.png", "--", "-leading-dash.png", "mask.png" }, 0, "", { "out.png" } },
        { "an empty mask", { "plain.png", "empty.png", "-o", "out.png" }, 0, "skipped: nothing painted in empty.png" },
        { "a missing photo in a batch", { "--mask", "mask.png", "-o", "out", "gone.png" }, 1,
            "kestro-erase: gone.png: the photo doesn't exist" },
        { "an output folder that can't be made", { "--mask", "mask.png", "-o", "a-file/out", "deep.png" }, 1,
            "kestro-erase: couldn't make the folder a-file/out: Not a directory" },
        { "a deep photo", { "deep.png", "mask.png", "-o", "deep-out.png" }, 0,
            "kestro-erase: deep.png: the photo has 16 bits per channel; deep-out.png has 8", { "deep-out.png" } },
    };
    // Relative names, as a user types them.
    const QString before = QDir::currentPath();
    // The runs resolve relative names against the working folder, which belongs to the whole test
    // process. The loop uses only EXPECT checks, which don't leave the test when they fail, so the
    // old folder is set again at the end.
    QDir::setCurrent(m_files.path());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const Outcome outcome = run(test.arguments);
        EXPECT_EQ(outcome.status, test.status) << outcome.err.toStdString();
        EXPECT_TRUE(outcome.err.contains(test.message)) << outcome.err.toStdString();
        // Removing doubles as the check that the file exists, since remove() returns false for a
        // missing one. It also clears out.png, which a later case names as its output and would
        // otherwise find there.
        for (const QString& name : test.written)
            EXPECT_TRUE(QFile::remove(path(name))) << name.toStdString();
        // Holds for all cases at this point: an expected out.png was just removed, and any other
        // would be a file written by a run that should have refused or skipped.
        EXPECT_FALSE(QFile::exists(path("out.png")));
    }
    QDir::setCurrent(before);
}

// What a run leaves out or skips is said where it is news, and a run that
// could do nothing says why and fails.
TEST_F(EraseCli, WhatIsLeftOutOrSkippedIsSaidWhereItMatters)
{
    for (const char* name : { "photos", "out", "links" })
        ASSERT_TRUE(QDir().mkpath(path(name)));
    TestImages::writePattern(path("photos/a.png"), 40, 30);
    TestImages::writeBands(path("mask.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    TestImages::writeBands(path("empty.png"), QByteArray(40 * 30, '\0'), 40, 30, 1);
    // Not said unless asked: a text file, and one named as a JPEG.
    TestImages::writeBytes(path("photos/notes.txt"), "notes");
    TestImages::writeBytes(path("photos/text.jpg"), "no JPEG");
    // A result of an earlier run, which must not be taken for a photo.
    const QByteArray earlier = TestImages::readAll(TestImages::writePattern(path("out/earlier.png"), 40, 30));
    // The target gone.png is never made, so the link dangles. A plain existence check follows
    // links and would report nothing there; the cases use the link as an output, as a photo and as
    // a mask to show that it is noticed in each place.
    ASSERT_TRUE(QFile::link(path("gone.png"), path("links/a.png")));
    const QString outputFolder = "kestro-erase: " + path("out")
        + ": this is the output folder (-o): its files are results, not photos to erase\n";

    // Here err is compared as a whole, so a line too many fails a case just as a missing one does.
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        QString err; // all of standard error
    };
    // In the second case photos holds a.png, notes.txt and text.jpg. Only a.png is erased, the
    // other two are left out without a word or a count, and the folder out counts as one failure:
    // 1 written, 0 skipped, 1 failed, status 1. With -v, text.jpg gets a line but still no count.
    const Case cases[] = {
        { "an empty mask, quietly", { "-q", path("photos/a.png"), path("empty.png"), "-o", path("a.png") }, 0, "" },
        { "the output folder among the photos",
            { "--mask", path("mask.png"), "-o", path("out"), path("photos"), path("out") }, 1,
            outputFolder + "1 written, 0 skipped, 1 failed (see above)\n" },
        { "the output folder as the only photos", { "--mask", path("mask.png"), "-o", path("out"), path("out") }, 1,
            outputFolder + "0 written, 0 skipped, 1 failed (see above)\n" },
        { "a dangling link where the output goes, resumed",
            { "--skip-existing", "--mask", path("mask.png"), "-o", path("links"), path("photos/a.png") }, 0,
            "0 written, 1 skipped, 0 failed\n" },
        { "a dangling link as the photo", { "--mask", path("mask.png"), "-o", path("elsewhere"), path("links/a.png") },
            1,
            "kestro-erase: " + path("links/a.png") + ": the photo is a symbolic link to " + path("gone.png")
                + ", which doesn't exist\n0 written, 0 skipped, 1 failed (see above)\n" },
        { "a dangling link as the mask", { path("photos/a.png"), path("links/a.png"), "-o", path("a.png") }, 1,
            "kestro-erase: " + path("photos/a.png") + ": the mask " + path("links/a.png") + " is a symbolic link to "
                + path("gone.png") + ", which doesn't exist\n" },
        { "a file named as an image that is none, verbosely",
            { "-v", "--mask", path("mask.png"), "-o", path("elsewhere"), path("photos") }, 0,
            "kestro-erase: " + path("photos/text.jpg")
                + ": left out: not an image, though named as one\n1 written, 0 skipped, 0 failed\n" },
        { "the same, verbosely",
            { "-v", "--skip-existing", "--mask", path("mask.png"), "-o", path("links"), path("photos/a.png") }, 0,
            "kestro-erase: " + path("photos/a.png") + ": skipped: " + path("links/a.png")
                + " exists (a symbolic link to " + path("gone.png") + ")\n0 written, 1 skipped, 0 failed\n" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // One case writes this result. Without removing it, a later run into the same folder could
        // meet an existing output, and the outcome would depend on the order of the cases.
        QFile::remove(path("out/a.png"));
        const Outcome outcome = run(test.arguments + QStringList { "--report", path("report.json") });
        EXPECT_EQ(outcome.status, test.status) << outcome.err.toStdString();
        // The precision line under -v depends on the CPU; other tests check it.
        QStringList lines = outcome.err.split(QLatin1Char('\n'));
        // Splitting keeps the empty piece after the last newline, so joining the remaining lines
        // gives back the exact text, final newline included.
        lines.removeIf([](const QString& line) { return line.startsWith(QLatin1String("kestro-erase: Precision: ")); });
        EXPECT_EQ(lines.join(QLatin1Char('\n')).toStdString(), test.err.toStdString());
        EXPECT_EQ(TestImages::readAll(path("out/earlier.png")), earlier);
        EXPECT_FALSE(TestImages::readAll(path("report.json")).contains("earlier.png"));
        // A dangling link counts as missing for exists(), so only isSymLink() shows that no run
        // replaced or removed it.
        EXPECT_TRUE(QFileInfo(path("links/a.png")).isSymLink());
    }
}

// A line names each file once, whatever its name holds: a control character
// is quoted as the shell's $'…'.
TEST_F(EraseCli, ANameWithANewlineStaysOnOneLine)
{
    const QString photo = TestImages::writePattern(path("new\nline.png"), 40, 30);
    TestImages::writeBands(path("mask.png"), softDisc(40, 30, 20, 15, 3, 6), 40, 30, 1);
    const Outcome outcome = run({ photo, path("mask.png"), "-o", path("out\tit's.png") });
    EXPECT_EQ(outcome.status, 0) << outcome.err.toStdString();
    // The whole path goes inside the quotes: the newline is printed as \n, the tab as \t, and the
    // apostrophe as \' because it would otherwise end the quoting.
    EXPECT_EQ(outcome.out, "$'" + path("new") + "\\nline.png': written to $'" + path("out") + "\\tit\\'s.png'\n");
    // Quoting is for display alone; the file on disk has the real tab and apostrophe in its name.
    EXPECT_TRUE(QFileInfo::exists(path("out\tit's.png")));
}

TEST_F(EraseCli, HelpVersionAndBadUsage)
{
    const Outcome help = run({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: kestro-erase [options] PHOTO MASK -o OUT\n"));
    EXPECT_TRUE(help.out.contains("up to 1073 megapixels")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--masks <DIR>"));
    for (const char* option : { "--skip-existing", "--from <FILE>", "--mask-suffix <SUFFIX>", "--report <FILE>",
             "-q, --quiet", "-v, --verbose", "-V, --version" })
        EXPECT_TRUE(help.out.contains(option)) << option;
    for (const char* option : { "--version", "-V" }) {
        const Outcome version = run({ option });
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "kestro-erase 0.1\n");
    }

    const QString photo = TestImages::writePattern(path("photo.png"), 8, 8);
    // 0 lies just below the allowed 1 to 100. The photo stands in as its own mask, which is enough
    // because the options are refused before anything is written.
    const Outcome wrong = run({ photo, photo, "-o", path("out.png"), "--quality", "0" });
    EXPECT_EQ(wrong.status, 2);
    EXPECT_TRUE(wrong.out.isEmpty());
    EXPECT_EQ(wrong.err,
        "kestro-erase: --quality takes a whole number from 1 to 100.\nTry 'kestro-erase --help' for more "
        "information.\n");
    EXPECT_EQ(files(), QStringList({ "photo.png" }));
}

TEST_F(EraseCli, SpeaksTheSystemLanguage)
{
    m_language = QStringLiteral("de");
    const Outcome help = run({ "--help" });
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.startsWith("Aufruf: kestro-erase [Optionen] FOTO MASKE -o ZIEL\n")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("bis zu 1073 Megapixel")) << help.out.toStdString();
    // Only the placeholder is translated; the option's name stays the same in both languages, so
    // scripts keep working.
    EXPECT_TRUE(help.out.contains("--masks <ORDNER>")) << help.out.toStdString();

    const QString photo = TestImages::writePattern(path("photo.png"), 8, 8);
    const Outcome wrong = run({ photo, photo, "-o", path("out.png"), "--quality", "0" });
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err,
        "kestro-erase: --quality nimmt eine ganze Zahl von 1 bis 100.\n„kestro-erase --help“ liefert weitere "
        "Informationen.\n");

    // The writer's messages, which the editor shares.
    TestImages::writePattern(path("large.png"), 400, 300);
    TestImages::writeBands(path("large-mask.png"), softDisc(400, 300, 200, 150, 8, 16), 400, 300, 1);
    // The same 4096-byte limit as in the English failure case, which a 400 × 300 PNG outgrows.
    const Outcome full = run({ path("large.png"), path("large-mask.png"), "-o", path("out.png") }, 4096);
    EXPECT_EQ(full.status, 1);
    // The German sentence puts the path first, so the check starts with it and stops before the
    // system's reason.
    EXPECT_TRUE(full.err.contains(path("out.png") + " konnte nicht geschrieben werden: ")) << full.err.toStdString();
}

} // namespace

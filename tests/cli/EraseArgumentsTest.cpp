/*
 * Checks how the eraser's command line becomes either a request or an exit with a message, and how
 * a batch request becomes a list of tasks. The tests of the first half go through one helper that
 * calls CommandLine::parse and look at which alternative of the returned variant they got:
 * CommandLineExit for bad usage, EraseRequest otherwise. The last test skips parsing, fills an
 * EraseRequest by hand and gives it to ErasePlan::make. No network is run and no photo is erased;
 * files are created only where the answer depends on what is on disk.
 */
#include "CommandLine.h"
#include "ErasePlan.h"
#include "TestImages.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Puts the program's name in front, where argv has it, so that the tests list only what a user
// types after it.
ParsedCommandLine parse(const QStringList& arguments)
{
    return CommandLine::parse(QStringList { QStringLiteral("kestro-erase") } + arguments);
}

TEST(EraseArguments, BadUsageSaysWhatIsWrongWithStatusTwo)
{
    // Some messages depend on the disk: the folder and photo.png have to exist for the cases where
    // a folder is given as a photo or a file as the batch's output. The names ending in none and
    // none.png must stay absent.
    QTemporaryDir files;
    const QString photo = TestImages::writePattern(files.filePath("photo.png"), 8, 8);
    const QString folder = files.path();
    struct Case {
        QStringList arguments;
        QString message;
    };
    // Apart from what its message complains of, a case should be valid, or another check could
    // answer first. The lone --frobnicate also fixes an order: the unknown option is reported, not
    // the missing photo and mask.
    const Case cases[] = {
        { { photo, photo }, "Say where to write with -o OUT." },
        { { photo, "-o", "out.png" }, "Give a photo and its mask (PHOTO MASK -o OUT), or --masks DIR for a batch." },
        { { photo, photo, photo, "-o", "out.png" },
            "Give a photo and its mask (PHOTO MASK -o OUT), or --masks DIR for a batch." },
        { { photo, photo, "-o", "out.gif" }, "OUT must end in .png, .jpg, .webp or .tif: out.gif" },
        { { photo, photo, "-o", "out.png", "--quality", "0" }, "--quality takes a whole number from 1 to 100." },
        { { photo, photo, "-o", "out.png", "--quality", "101" }, "--quality takes a whole number from 1 to 100." },
        { { photo, photo, "-o", "out.png", "--jobs", "many" }, "--jobs takes a whole number from 1 to 256." },
        { { photo, photo, "-o", "out.png", "--jobs", "0" }, "--jobs takes a whole number from 1 to 256." },
        { { photo, photo, "-o", "out.png", "--jobs", "257" }, "--jobs takes a whole number from 1 to 256." },
        { { photo, photo, "-o", "out.png", "--precision", "fp8" }, "--precision takes fp32 or bf16." },
        { { photo, photo, "-o", "out.png", "--trust-model" }, "--trust-model goes with --model FILE." },
        { { photo, photo, "-o", "out.png", "--model", "a.pt", "--download-model" },
            "--model and --download-model exclude each other." },
        { { photo, photo, "-o", "out.png", "--format", "png" },
            "--format is for batches; a single photo's format comes from OUT's extension." },
        { { "--masks", folder + "/none", "-o", "out", photo },
            "--masks names a folder of masks; " + folder + "/none is none." },
        { { "--masks", folder, "-o", "out" }, "A batch needs at least one photo after --masks DIR -o DIR." },
        { { "--masks", folder, "-o", photo, photo }, "In a batch, -o names a folder; " + photo + " is a file." },
        { { "--masks", folder, "-o", "out", "--format", "gif", photo }, "--format takes png, jpg, webp or tif." },
        { { "--frobnicate" }, "Unknown option 'frobnicate'." },
        { { photo, photo, "-o", "out.png", "-q", "-v" }, "--quiet and --verbose exclude each other." },
        { { photo, photo, "-o", "out.png", "--overwrite", "--skip-existing" },
            "--overwrite and --skip-existing exclude each other." },
        { { photo, photo, "-o", "out.png", "--from", "list" },
            "--from is for batches: give --masks DIR, --mask FILE or --mask-suffix SUFFIX." },
        { { folder, photo, "-o", "out.png" },
            folder
                + " is a folder: erase its photos as a batch, with --masks DIR, --mask FILE or --mask-suffix SUFFIX "
                  "and -o DIR." },
        { { "--masks", folder, "--mask", photo, "-o", "out", photo },
            "--mask FILE is every photo's mask: it goes without --masks and --mask-suffix." },
        { { "--mask", folder + "/none.png", "-o", "out", photo },
            "--mask names the mask file of every photo; " + folder + "/none.png is none." },
        { { "--mask-suffix", "_mask", "--null", "-o", "out", photo }, "--null goes with --from FILE." },
        { { "--mask-suffix", "a/b", "-o", "out", photo }, "--mask-suffix is a part of a file name, without /." },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.arguments.join(' ').toStdString());
        const ParsedCommandLine parsed = parse(test.arguments);
        // Stops the test here on a request, because the std::get below would throw on the wrong
        // alternative.
        ASSERT_TRUE(std::holds_alternative<CommandLineExit>(parsed));
        const CommandLineExit& exit = std::get<CommandLineExit>(parsed);
        EXPECT_EQ(exit.status, 2);
        // Compares the whole text, prefix, hint and final newline included, so rewording a message
        // means changing its case too.
        EXPECT_EQ(exit.text, "kestro-erase: " + test.message + "\nTry 'kestro-erase --help' for more information.\n");
    }
}

TEST(EraseArguments, RequestsReadAsWritten)
{
    QTemporaryDir files;
    // None of these files is created here, so parsing has to accept names without finding the
    // files. The value BF16 is in capitals on purpose: the request must hold it as bf16.
    const ParsedCommandLine single = parse({ "a.jpg", "m.png", "-o", "b.webp", "--quality", "80", "--overwrite",
        "--model", "big-lama.pt", "--trust-model", "--precision", "BF16", "--jobs", "4" });
    ASSERT_TRUE(std::holds_alternative<EraseRequest>(single));
    const EraseRequest& request = std::get<EraseRequest>(single);
    EXPECT_FALSE(request.isBatch());
    // Of the two bare arguments, the first becomes the only photo and the second the mask; in the
    // batch below, a bare argument is a photo.
    EXPECT_EQ(request.photos, QStringList { "a.jpg" });
    EXPECT_EQ(request.mask, "m.png");
    EXPECT_EQ(request.output, "b.webp");
    EXPECT_EQ(request.quality, 80);
    EXPECT_TRUE(request.overwrite);
    EXPECT_EQ(request.modelFile, "big-lama.pt");
    EXPECT_TRUE(request.trustModel);
    EXPECT_EQ(request.precision, "bf16");
    EXPECT_EQ(request.jobs, 4);

    const ParsedCommandLine defaults = parse({ "a.jpg", "m.png", "-o", "b.jpg" });
    // The values a user gets without giving the options; changing a default means changing it
    // here.
    EXPECT_EQ(std::get<EraseRequest>(defaults).quality, 92);
    EXPECT_EQ(std::get<EraseRequest>(defaults).jobs, 3);
    EXPECT_FALSE(std::get<EraseRequest>(defaults).overwrite);

    // --mask-suffix alone makes this a batch, which is what lets --from through, and --from in
    // turn lets --null through. The dash is kept as the list's name, not read as an option.
    const ParsedCommandLine batch = parse({ "--mask-suffix", "_mask", "-o", "clean", "-r", "--from", "-", "--null",
        "--skip-existing", "--report", "r.json", "-v", "photos" });
    ASSERT_TRUE(std::holds_alternative<EraseRequest>(batch));
    const EraseRequest& shoot = std::get<EraseRequest>(batch);
    EXPECT_TRUE(shoot.isBatch());
    EXPECT_EQ(shoot.maskSuffix, "_mask");
    EXPECT_TRUE(shoot.recursive);
    EXPECT_EQ(shoot.listFile, "-");
    EXPECT_TRUE(shoot.nullSeparated);
    EXPECT_TRUE(shoot.skipExisting);
    EXPECT_EQ(shoot.reportFile, "r.json");
    EXPECT_EQ(shoot.verbosity, EraseRequest::Verbosity::Verbose);
    EXPECT_EQ(shoot.photos, QStringList { "photos" });

    // --download-model alone only installs the network.
    const ParsedCommandLine download = parse({ "--download-model" });
    ASSERT_TRUE(std::holds_alternative<EraseRequest>(download));
    EXPECT_TRUE(std::get<EraseRequest>(download).photos.isEmpty());
}

// The ends of every range are accepted.
TEST(EraseArguments, RangesIncludeTheirEnds)
{
    struct Case {
        const char* option;
        const char* value;
        // A pointer to the member to read, so that one loop can check both quality and jobs.
        int EraseRequest::*field;
        int expected;
    };
    // Together with the refused 0, 101 and 257 in the bad usage cases, these pin the limits from
    // both sides, except that no case tries a value above 100 for jobs as an end of quality.
    const Case cases[] = {
        { "--quality", "1", &EraseRequest::quality, 1 },
        { "--quality", "100", &EraseRequest::quality, 100 },
        { "--jobs", "1", &EraseRequest::jobs, 1 },
        { "--jobs", "256", &EraseRequest::jobs, 256 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.value);
        const ParsedCommandLine parsed = parse({ "a.jpg", "m.png", "-o", "b.jpg", c.option, c.value });
        ASSERT_TRUE(std::holds_alternative<EraseRequest>(parsed));
        EXPECT_EQ(std::get<EraseRequest>(parsed).*c.field, c.expected);
    }
}

TEST(ErasePlan, EachPhotoFindsTheMaskOfItsNameAndAnOutputOfItsOwn)
{
    QTemporaryDir files;
    const QDir folder(files.path());
    folder.mkpath("masks");
    folder.mkpath("photos");
    folder.mkpath("elsewhere");
    // One mask for a, two for b, none for c, a dotted name for d.e, and for f a mask that shares
    // its folder with the photo. The contents are not pictures, so a plan can be made only without
    // decoding them.
    for (const char* name : { "masks/a.png", "masks/b.tif", "masks/b.png", "masks/d.e.png", "masks/f.png" })
        TestImages::writeBytes(folder.filePath(name), "mask");
    for (const char* name :
        { "photos/a.jpg", "photos/b.jpg", "photos/c.jpg", "photos/d.e.heic", "elsewhere/a.jpg", "masks/f.jpg" })
        TestImages::writeBytes(folder.filePath(name), "photo");

    EraseRequest request;
    request.masksFolder = folder.filePath("masks");
    request.output = folder.filePath("clean");
    // The pattern matches the empty start of each string, so the replacement puts the temporary
    // folder in front: photos/a.jpg becomes that folder's path, a slash and photos/a.jpg. The
    // order matters, as the checks below find the tasks by index.
    request.photos = QStringList { "photos/a.jpg", "photos/b.jpg", "photos/c.jpg", "photos/d.e.heic", "elsewhere/a.jpg",
        "masks/f.jpg" }
                         .replaceInStrings(QRegularExpression("^"), files.path() + "/");
    const std::vector<EraseTask> tasks = ErasePlan::make(request).tasks;
    // Six photos give six tasks: one that can't be erased keeps its place and carries a problem
    // instead of being dropped.
    ASSERT_EQ(tasks.size(), 6u);
    const auto at = [&](const char* name) { return folder.filePath(name); };

    EXPECT_EQ(tasks[0].mask, at("masks/a.png"));
    EXPECT_EQ(tasks[0].output, at("clean/a.jpg"));
    EXPECT_EQ(tasks[0].problem, "");
    // b.tif was created before b.png, yet b.png is expected first, so the list must not follow the
    // order of creation.
    EXPECT_EQ(tasks[1].problem, "more than one mask for it in " + at("masks") + ": b.png, b.tif");
    EXPECT_EQ(tasks[2].problem, "no mask named c.* in " + at("masks"));
    // A name with dots keeps all but its last extension; a format we can't
    // write comes out as PNG.
    EXPECT_EQ(tasks[3].mask, at("masks/d.e.png"));
    EXPECT_EQ(tasks[3].output, at("clean/d.e.png"));
    // Both photos named a.jpg lead to clean/a.jpg. The earlier one, task 0, keeps the output
    // without a problem, and the later one is refused.
    EXPECT_EQ(tasks[4].problem, "another photo of this run is written to " + at("clean/a.jpg"));
    // A photo in the masks folder is never its own mask.
    EXPECT_EQ(tasks[5].mask, at("masks/f.png"));

    // A format set on the request wins over the photo's own extension, so a.jpg now goes to a.tif.
    request.format = "tif";
    EXPECT_EQ(ErasePlan::make(request).tasks[0].output, at("clean/a.tif"));
}

} // namespace

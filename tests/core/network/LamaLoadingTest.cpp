// Loading a network: its description, the failures it tells, compiling it for install, and the memory it holds.

#include "LamaFixture.h"
#include "network/LamaKernels.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>

#include <vector>

namespace {

// One row of the discovery table. A row fills in either expected or error: when error is set,
// expected stays empty and is not compared.
struct DiscoveryCase {
    const char* name;
    QString forward;
    const char* json; // null: described by the forward schema
    LamaIO expected;
    QString error;
};

TEST_F(LamaTest, DiscoversInputsOutputsAndSize)
{
    // Shared by the four rows where no image and mask pair can be told apart.
    const QString unmatched = QStringLiteral("Unexpected model inputs (need an image and a mask).");
    // The row about the last usable input shows how the rules combine. d has rank 2 and e has no
    // constraint, so c is the last input that counts and its 512 becomes the size, not the 256 of
    // a. c is also the mask because its format is L008, which outweighs the name b_mask, and the
    // image is a.
    const std::vector<DiscoveryCase> cases = {
        { "forward schema", EchoForward, nullptr, { "image", "mask", "output", 512 }, {} },
        { "schema mask in any case", QStringLiteral("def forward(self, picture, Mask_In):\n    return picture\n"),
            nullptr, { "picture", "Mask_In", "output", 512 }, {} },
        { "schema without a mask", QStringLiteral("def forward(self, image, picture):\n    return image\n"), nullptr,
            {}, unmatched },
        { "image features", EchoForward, R"({"inputs": {"image": {"image": {"format": "RGBA", "size": 512}},
                           "mask": {"image": {"format": "L008", "size": 512}}},
                "outputs": {"output": {"image": {"format": "RGBA", "size": 512}}}})",
            { "image", "mask", "output", 512 }, {} },
        { "gray by format", EchoForward, R"({"inputs": {"a": {"image": {"format": "BGRA", "size": 256}},
                           "b": {"image": {"format": "L008", "size": 256}}},
                "outputs": {"out": {}}})",
            { "a", "b", "out", 256 }, {} },
        { "gray by channel dimension", EchoForward,
            R"({"inputs": {"x": {"multiArray": [1, 1, 320, 320]}, "y": {"multiArray": [1, 3, 320, 320]}},
                "outputs": {"out": {"multiArray": [1, 3, 320, 320]}}})",
            { "y", "x", "out", 320 }, {} },
        { "size and roles from the last usable input", EchoForward,
            R"({"inputs": {"a": {"image": {"format": "RGBA", "size": 256}},
                           "b_mask": {"image": {"format": "RGBA", "size": 300}},
                           "c": {"image": {"format": "L008", "size": 512}},
                           "d": {"multiArray": [7, 7]}, "e": {}},
                "outputs": {"out": {}}})",
            { "a", "c", "out", 512 }, {} },
        { "mask by name", EchoForward, R"({"inputs": {"image": {"image": {"format": "RGBA", "size": 512}},
                           "Mask_In": {"image": {"format": "RGBA", "size": 512}}},
                "outputs": {"output": {}}})",
            { "image", "Mask_In", "output", 512 }, {} },
        { "outputs sorted", EchoForward,
            R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]}, "mask": {"multiArray": [1, 1, 512, 512]}},
                "outputs": {"b_out": {}, "a_out": {}}})",
            { "image", "mask", "a_out", 512 }, {} },
        { "rank-2 inputs skipped", EchoForward,
            R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]}, "mask": {"multiArray": [512, 512]}},
                "outputs": {"output": {}}})",
            {}, unmatched },
        { "inputs without constraints skipped", EchoForward,
            R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]}, "mask": {}}, "outputs": {"output": {}}})", {},
            unmatched },
        { "two pictures and no mask", EchoForward, R"({"inputs": {"a": {"image": {"format": "RGBA", "size": 512}},
                           "b": {"multiArray": [1, 3, 512, 512]}},
                "outputs": {"output": {}}})",
            {}, unmatched },
        { "no outputs", EchoForward,
            R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]}, "mask": {"multiArray": [1, 1, 512, 512]}},
                "outputs": {}})",
            {}, QStringLiteral("The model has no outputs.") },
    };
    for (const DiscoveryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A null json means the network gets no description at all, so names come from the
        // arguments of forward.
        const auto loaded = c.json ? network(c.forward, QByteArray(c.json)) : network(c.forward);
        // Declared outside the lambda so that the result outlives the call to errorOf; it keeps
        // its defaults when discover throws.
        LamaIO io;
        EXPECT_EQ(errorOf([&] { io = LamaIO::discover(*loaded); }), c.error);
        // After an expected error nothing was assigned to io, so there are no names or size to
        // compare.
        if (!c.error.isEmpty())
            continue;
        EXPECT_EQ(io.imageName, c.expected.imageName);
        EXPECT_EQ(io.maskName, c.expected.maskName);
        EXPECT_EQ(io.outputName, c.expected.outputName);
        EXPECT_EQ(io.size, c.expected.size);
    }
}

// A row's body is run only inside the loop, and its contains text has to stand at the end of the
// message, not just anywhere in it. An empty text matches every message, which leaves only the
// checks on the sentence's form.
struct FailureCase {
    const char* name;
    std::function<void()> body;
    QString contains;
};

// Every failure arrives as one sentence: callers write more text after it.
TEST_F(LamaTest, RuntimeFailuresBecomeOneSentenceLamaErrors)
{
    QFile junk(m_dir.filePath(QStringLiteral("junk.pt")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a network");
    junk.close();
    const QByteArray blank(Plane, '\0');
    // Builds the body of a row without running it. The message and the mask are captured by value
    // because the returned lambda runs later, when the parameter of predictWith no longer exists.
    auto predictWith = [&](const QString& message) {
        return [this, message, blank] {
            // The pointer returned by load is a temporary that lives to the end of the full
            // expression, so the network stays alive while predict uses it.
            Lama::predict(*Lama::load(TestNetworks::failing(m_dir.path(), message)), picture(), blank);
        };
    };
    // The first two rows are a pair: "the network broke" has to gain a full stop, while "is it
    // broken?" already ends a sentence and has to stay as it is.
    const std::vector<FailureCase> cases = {
        { "inside the network", predictWith(QStringLiteral("the network broke")),
            QStringLiteral("the network broke.") },
        { "own punctuation kept", predictWith(QStringLiteral("is it broken?")), QStringLiteral("is it broken?") },
        { "missing file", [&] { Lama::load(m_dir.filePath(QStringLiteral("missing.pt"))); }, {} },
        { "not an archive", [&] { Lama::load(junk.fileName()); }, QStringLiteral("archive.") },
        { "invalid description", [&] { network(EchoForward, QByteArray("{ not json")); },
            QStringLiteral("The model's description (lama_io.json) isn't valid.") },
        { "image input without a size",
            [&] {
                // One input without a size spoils the whole description, even though the mask
                // beside it is complete. The body never calls LamaIO::discover itself, so the
                // refusal has to come from within network().
                network(EchoForward, QByteArray(R"({"inputs": {"image": {"image": {"format": "RGBA"}},
                                                   "mask": {"image": {"format": "L008", "size": 512}}},
                                        "outputs": {"output": {}}})"));
            },
            QStringLiteral("The model's description (lama_io.json) isn't valid.") },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = errorOf(c.body);
        // Has to stop the test on an empty message, because back() below needs at least one
        // character.
        ASSERT_FALSE(message.isEmpty());
        EXPECT_TRUE(message.endsWith(c.contains)) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1Char('\n'))) << message.toStdString();
        EXPECT_TRUE(QStringLiteral(".!?").contains(message.back())) << message.toStdString();
        // Catches a full stop added after a message that already ended in a question mark, which
        // the check of the last character alone would let through.
        EXPECT_FALSE(message.endsWith(QLatin1String("?."))) << message.toStdString();
    }
}

// A file the runtime cannot read as a network is told as such, in words a
// user follows, with the runtime's own detail after them; never only the
// runtime's internals. Loading and compiling say the same.
TEST_F(LamaTest, AFileThatIsNoNetworkIsNamedAsSuch)
{
    // Returns the path of the file it wrote; the QFile is closed, and its buffer flushed, when the
    // lambda returns. It uses EXPECT_TRUE because the ASSERT macros return without a value and
    // can't be used in a function that returns a string.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QFile network(TestNetworks::passThrough(m_dir.path()));
    EXPECT_TRUE(network.open(QIODevice::ReadOnly));
    // Half of these bytes make the "cut short" row. A zip archive keeps its directory at the end,
    // so the first half begins like a real network but has lost the directory.
    const QByteArray networkBytes = network.readAll();
    // An empty zip archive: the end of its central directory and nothing else.
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    // An empty detail is contained in any message, so those rows pin only the wording around the
    // runtime's text and not the text itself.
    const struct {
        const char* name;
        QString path;
        QString detail; // a part of the runtime's detail
    } cases[] = {
        { "not an archive", write(QStringLiteral("junk.pt"), "not a network"), QStringLiteral("zip archive") },
        { "an archive without a network", write(QStringLiteral("empty.pt"), emptyZip), QString() },
        // A zip archive holding one text file, archive/notes.txt.
        { "an archive of something else",
            write(QStringLiteral("notes.pt"),
                QByteArray::fromHex("504b0304140000000000228c235e86a61036050000000500000011000000617263686976652f6e6f"
                                    "7465732e74787468656c6c6f504b01021403140000000000228c235e86a61036050000000500000011"
                                    "0000000000000000000000800100000000617263686976652f6e6f7465732e747874504b0506000000"
                                    "00010001003f000000340000000000")),
            QString() },
        { "cut short", write(QStringLiteral("short.pt"), networkBytes.left(networkBytes.size() / 2)), QString() },
    };
    // Starts with a space because it follows directly after the path in the expected message.
    const QString told = QStringLiteral(" isn't a network file (damaged, or not TorchScript): ");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Both messages go through the same checks, so a change to the wording in only one of load
        // and compile fails here.
        for (const QString& message : { errorOf([&] { Lama::load(row.path); }),
                 errorOf([&] { Lama::compile(row.path, m_dir.filePath(QStringLiteral("out.pt"))); }) }) {
            // The file read is named, so a caller that read a copy can name the original instead.
            EXPECT_TRUE(message.startsWith(row.path + told)) << message.toStdString();
            EXPECT_TRUE(message.contains(row.detail)) << message.toStdString();
            EXPECT_FALSE(message.contains(QLatin1String("Could this error message be improved")))
                << message.toStdString();
            EXPECT_FALSE(message.contains(QLatin1Char('\n'))) << message.toStdString();
            EXPECT_TRUE(message.endsWith(QLatin1Char('.'))) << message.toStdString();
        }
    }
    // A file that cannot be read is not called damaged.
    const QString missing = m_dir.filePath(QStringLiteral("missing.pt"));
    const QString message = errorOf([&] { Lama::load(missing); });
    // The path may stand anywhere in this message, unlike above, where it has to come first.
    EXPECT_TRUE(message.contains(missing)) << message.toStdString();
    EXPECT_FALSE(message.contains(told)) << message.toStdString();
}

TEST_F(LamaTest, CompileWritesTheDescriptionItUsed)
{
    // Compiles a network, then reads the result back as an installed file would be read: the names
    // have to be discoverable from it, and a pass-through network with an empty mask has to return
    // the picture byte for byte.
    const QString compiled = m_dir.filePath(QStringLiteral("LaMa.pt"));
    Lama::compile(TestNetworks::passThrough(m_dir.path()), compiled);
    const auto loaded = Lama::load(compiled);
    const LamaIO io = LamaIO::discover(*loaded);
    EXPECT_EQ(io.imageName, QStringLiteral("image"));
    EXPECT_EQ(io.maskName, QStringLiteral("mask"));
    EXPECT_EQ(io.outputName, QStringLiteral("output"));
    EXPECT_EQ(Lama::predict(*loaded, picture(), QByteArray(Plane, '\0')), picture());

    // A network whose inputs can't be matched is refused already when compiling, with the same
    // sentence discover gives.
    EXPECT_EQ(errorOf([&] { Lama::compile(TestNetworks::unmatchedInputs(m_dir.path()), compiled + "2"); }),
        QStringLiteral("Unexpected model inputs (need an image and a mask)."));
}

// A device that takes `capacity` bytes, then fails as a full disk does.
class FillingDevice : public QIODevice {
public:
    explicit FillingDevice(qint64 capacity)
        : m_capacity(capacity)
    {
        // Opened here so that the device can be handed straight to compile, which is given an open
        // QBuffer in the same way.
        open(QIODevice::WriteOnly);
    }
    // Everything accepted so far. It also serves as the count of used capacity, so writeData keeps
    // no separate counter.
    QByteArray written;

protected:
    // Has to be defined because it is pure virtual in QIODevice; the device is opened for writing
    // only.
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        // With a capacity of 100, two writes of 64 bytes take 64 and then 36, and a third finds no
        // room and fails.
        const qint64 taken = std::min(size, m_capacity - written.size());
        if (taken <= 0) {
            // Set before the failure is returned, so that the caller finds the reason in
            // errorString(); the test expects this text in the LamaError.
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        written.append(data, taken);
        return taken; // a short write, as the system gives before the error
    }

private:
    // The total the device accepts, not what is left of it.
    qint64 m_capacity;
};

// The runtime's own archive writer ends the process when a write fails; the
// compile step reports the failure as a LamaError instead, with the device's reason.
TEST_F(LamaTest, CompileReportsAFullDestination)
{
    const QString source = TestNetworks::weightyPassThrough(m_dir.path(), 1 << 20);
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    // The complete output is the reference for the cut ones below, which relies on compile writing
    // the same bytes each time for the same source.
    Lama::compile(source, whole);
    ASSERT_GT(whole.data().size(), 1 << 20);

    // The failure is placed at the first byte, early, midway and at the very last byte. The last
    // one shows that an error in the final write is reported too and not lost once nearly
    // everything is out.
    for (const qint64 capacity : { qint64(0), qint64(100), whole.data().size() / 2, whole.data().size() - 1 }) {
        SCOPED_TRACE(capacity);
        FillingDevice device(capacity);
        EXPECT_EQ(errorOf([&] { Lama::compile(source, device); }),
            QStringLiteral("Couldn't write the network: No space left on device."));
        // What arrived has to be an exact prefix of the complete file: after a short write nothing
        // may be skipped or repeated.
        EXPECT_EQ(device.written, whole.data().left(capacity));
    }
}

// Freezing folds the batch norm into its convolution: the installed file
// holds constants instead of parameters, and answers as the original does.
TEST_F(LamaTest, CompileFreezesTheNetworkWithoutChangingItsAnswer)
{
    const QString source = TestNetworks::convolutionWithNorm(m_dir.path());
    const QString compiled = m_dir.filePath(QStringLiteral("LaMa.pt"));
    Lama::compile(source, compiled);
    // Without parameters in the source, the zero expected of the compiled file would prove
    // nothing.
    EXPECT_GT(TestNetworks::parameterCount(source), 0);
    EXPECT_EQ(TestNetworks::parameterCount(compiled), 0);

    QByteArray rgba = picture();
    // Alpha, each fourth byte, is 255, and the others vary: bytes 0 to 4 are 0, 7, 14, 255 and 28.
    // Since 2048 * 7 is a multiple of 256, the pattern would repeat every 2048 bytes, or 512
    // pixels; the i / 2048 term shifts it, so byte 2048 is 1 instead of 0.
    for (qsizetype i = 0; i < rgba.size(); ++i)
        rgba[i] = char(i % 4 == 3 ? 255 : (i * 7 + i / 2048) % 256);
    QByteArray mask(Plane, '\0');
    // Marks the first third only, so that both masked and unmasked pixels are compared.
    std::fill(mask.begin(), mask.begin() + Plane / 3, char(255));
    const QByteArray expected = Lama::predict(*Lama::load(source), rgba, mask);
    const QByteArray actual = Lama::predict(*Lama::load(compiled), rgba, mask);
    // Has to stop the test on a difference, since the loop below indexes both arrays by the size
    // of one.
    ASSERT_EQ(actual.size(), expected.size());
    int largest = 0;
    // The bytes go through uchar because char may be signed: 127 and 128 would then read as 127
    // and -128 and seem 255 apart instead of 1.
    for (qsizetype i = 0; i < actual.size(); ++i)
        largest = std::max(largest, std::abs(int(uchar(actual[i])) - int(uchar(expected[i]))));
    // Folding the norm changes the order of the float arithmetic, so a value near a rounding
    // border may land one step away.
    EXPECT_LE(largest, 1);
}

// Resident anonymous memory of this process, in bytes.
qint64 residentAnonymous()
{
    QFile status(QStringLiteral("/proc/self/status"));
    // Zero stands for "not known", here and when the line is absent. The memory test then fails at
    // its last check, since zero is not below a negative number.
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Read whole, because files under /proc report a size of zero and a loop that asks for the end
    // of the file could stop at once.
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The label is 8 characters long and the value is in kB: a line with "1234 kB" after the
        // label gives 1234 * 1024 = 1263616.
        if (line.startsWith("RssAnon:"))
            return line.mid(8).simplified().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Loading leaves the network's weights and nothing else: what the loading
// work freed is not kept for forwards it would not fit. The memory kept for
// the next forward goes back to the system when asked.
TEST_F(LamaTest, AnInstalledNetworkHoldsItsWeightsOnce)
{
    const QString source = TestNetworks::mediumGenerator(m_dir.path());
    const QString installed = m_dir.filePath(QStringLiteral("installed.pt"));
    Lama::compile(source, installed);
    // Counted in the source, because the installed file holds its weights as constants and has no
    // parameters to count.
    const qint64 weights = TestNetworks::parameterCount(source) * qint64(sizeof(float));
    // Memory left over from compiling has to go before the baseline is taken. Otherwise loading
    // could reuse pages already counted, and its growth would look too small.
    LamaKernels::releaseKeptMemory();

    const qint64 before = residentAnonymous();
    const std::shared_ptr<LamaNetwork> network = Lama::load(installed);
    // One copy of the weights plus half as much again is allowed, so a second full copy, at twice
    // the weights, fails.
    EXPECT_LT(residentAnonymous() - before, weights * 3 / 2) << "weights: " << weights;

    const QByteArray picture(512 * 512 * 4, char(90));
    const QByteArray mask(512 * 512, char(255));
    // The answer is not needed; the forward is run so that there is memory kept for a next one.
    Lama::predict(*network, picture, mask);
    // The network is still held here and at the last measurement, so its weights count in both and
    // the drop has to come from the kept memory. With weights of 40 MB, more than 20 MB has to go
    // back.
    const qint64 afterForward = residentAnonymous();
    LamaKernels::releaseKeptMemory();
    EXPECT_LT(residentAnonymous(), afterForward - weights / 2) << "weights: " << weights;
}

} // namespace

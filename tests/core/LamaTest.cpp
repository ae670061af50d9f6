/*
 * Saves small networks to a temporary folder, loads them through Lama and checks what it finds out
 * about their inputs, what it predicts and how it fails. A network's inputs, outputs and size come
 * either from a JSON description stored with it or, without one, from the signature of its forward
 * function. Predictions take a 512 x 512 RGBA picture and a mask of one byte per pixel. Errors
 * arrive as LamaError exceptions, which a fixture helper turns into strings so that success and
 * failure can be compared in one expression.
 */
#include "Lama.h"
#include "TestNetworks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

constexpr int Size = 512;
// The number of pixels, 262144: the size of a mask, and a quarter of the size of an RGBA picture.
// Widened before multiplying so that the product and what is derived from it are qsizetype.
constexpr qsizetype Plane = qsizetype(Size) * Size;

// A forward that accepts the inputs of every description below and returns a picture.
const QString EchoForward = QStringLiteral("def forward(self, image, mask):\n"
                                           "    return image\n");

// An opaque picture whose colours vary along and between rows, so swapped channels or shifted rows
// would show. 2048 is the number of bytes in a row: byte 1 is 7, and byte 2048, the first of the
// second row, is (14336 + 1) % 251 = 30.
QByteArray picture()
{
    QByteArray rgba(Plane * 4, '\0');
    for (qsizetype i = 0; i < rgba.size(); ++i)
        rgba[i] = char(i % 4 == 3 ? 255 : (i * 7 + i / 2048) % 251);
    return rgba;
}

// QByteArray yields char, which may be signed; through uchar a full channel compares as 255 and
// not as -1.
uchar byteAt(const QByteArray& bytes, qsizetype index)
{
    return uchar(bytes[index]);
}

class LamaTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;

    // Saves under one fixed name and loads at once, so a test can call it repeatedly in the same
    // folder. Without `json` the network carries no description and its forward signature has to
    // serve.
    std::shared_ptr<LamaNetwork> network(const QString& forward, const std::optional<QByteArray>& json = std::nullopt)
    {
        return Lama::load(TestNetworks::save(m_dir.path(), QStringLiteral("net.pt"), forward, json));
    }

    // An empty string means that the body finished without a LamaError. Other exceptions pass
    // through and fail the test, so an error of the wrong type isn't mistaken for a reported one.
    static QString errorOf(const std::function<void()>& body)
    {
        try {
            body();
        } catch (const LamaError& error) {
            return error.message;
        }
        return {};
    }
};

struct DiscoveryCase {
    const char* name;
    QString forward;
    const char* json; // null: described by the forward schema
    // Compared only when `error` is empty; the failing cases leave it at its defaults.
    LamaIO expected;
    QString error;
};

TEST_F(LamaTest, DiscoversInputsOutputsAndSize)
{
    const QString unmatched = QStringLiteral("Unexpected model inputs (need an image and a mask).");
    // The cases fix the order of choice. A mask is known by its gray format, by a channel
    // dimension of 1 or by its name: in "gray by channel dimension" x has shape [1, 1, 320, 320]
    // and becomes the mask although it is listed first, and in "mask by name" both inputs are
    // RGBA, so only Mask_In's name tells them apart. Of several outputs the first in sorted order
    // is taken, a_out before b_out. Inputs of rank 2 or without constraints don't count, which
    // leaves no mask.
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
        const auto loaded = c.json ? network(c.forward, QByteArray(c.json)) : network(c.forward);
        LamaIO io;
        // Also checks the good cases: their expected error is empty, so any LamaError fails here
        // with its text.
        EXPECT_EQ(errorOf([&] { io = LamaIO::discover(*loaded); }), c.error);
        // When discovery throws, the assignment doesn't take place and `io` holds nothing worth
        // comparing.
        if (!c.error.isEmpty())
            continue;
        EXPECT_EQ(io.imageName, c.expected.imageName);
        EXPECT_EQ(io.maskName, c.expected.maskName);
        EXPECT_EQ(io.outputName, c.expected.outputName);
        EXPECT_EQ(io.size, c.expected.size);
    }
}

TEST_F(LamaTest, PassThroughReturnsThePicture)
{
    const auto loaded = Lama::load(TestNetworks::passThrough(m_dir.path()));
    QByteArray rgba = picture();
    rgba[3] = char(7); // the source alpha is ignored; the answer's is 255
    QByteArray expected = rgba;
    expected[3] = char(255);
    EXPECT_EQ(Lama::predict(*loaded, rgba, QByteArray(Plane, '\0')), expected);
}

TEST_F(LamaTest, ConstantColourFillsEveryPixel)
{
    const auto loaded = Lama::load(TestNetworks::constantColour(m_dir.path(), 1.0, 0.5, 0.0));
    const QByteArray out = Lama::predict(*loaded, picture(), QByteArray(Plane, char(255)));
    // The first pixel, the first of the middle row (131072 / 512 = row 256) and the last, so a
    // fill that stops early is noticed.
    for (qsizetype k : { qsizetype(0), Plane / 2, Plane - 1 }) {
        EXPECT_EQ(byteAt(out, k * 4), 255);
        // 0.5 * 255 = 127.5 is cut to 127, not rounded up to 128.
        EXPECT_EQ(byteAt(out, k * 4 + 1), 127);
        EXPECT_EQ(byteAt(out, k * 4 + 2), 0);
        EXPECT_EQ(byteAt(out, k * 4 + 3), 255);
    }
}

TEST_F(LamaTest, RuntimeFailuresBecomeLamaErrors)
{
    const auto failing = Lama::load(TestNetworks::failing(m_dir.path(), QStringLiteral("the network broke")));
    const QString message = errorOf([&] { Lama::predict(*failing, picture(), QByteArray(Plane, '\0')); });
    // The network's own words must survive, but as a single line, since the text is meant for a
    // message.
    EXPECT_TRUE(message.contains(QLatin1String("the network broke"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QLatin1Char('\n'))) << message.toStdString();

    EXPECT_FALSE(errorOf([&] { Lama::load(m_dir.filePath(QStringLiteral("missing.pt"))); }).isEmpty());
    QFile junk(m_dir.filePath(QStringLiteral("junk.pt")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a network");
    // Closing writes out the buffered text; otherwise the load could find an empty file.
    junk.close();
    EXPECT_FALSE(errorOf([&] { Lama::load(junk.fileName()); }).isEmpty());
    // A broken description is reported by load() itself, before any discovery. This text is Lama's
    // own and is compared in full, while the two errors above are checked only for being there.
    EXPECT_EQ(errorOf([&] { network(EchoForward, QByteArray("{ not json")); }),
        QStringLiteral("The model's description (lama_io.json) isn't valid."));
}

TEST_F(LamaTest, CompileWritesTheDescriptionItUsed)
{
    const QString compiled = m_dir.filePath(QStringLiteral("LaMa.pt"));
    Lama::compile(TestNetworks::passThrough(m_dir.path()), compiled);
    const auto loaded = Lama::load(compiled);
    // The description is read back from the compiled file, so this shows that the names were
    // stored and still fit the network.
    const LamaIO io = LamaIO::discover(*loaded);
    EXPECT_EQ(io.imageName, QStringLiteral("image"));
    EXPECT_EQ(io.maskName, QStringLiteral("mask"));
    EXPECT_EQ(io.outputName, QStringLiteral("output"));
    EXPECT_EQ(Lama::predict(*loaded, picture(), QByteArray(Plane, '\0')), picture());

    // Compiling needs an image and a mask just as discovery does and reports their absence with
    // the same text.
    EXPECT_EQ(errorOf([&] { Lama::compile(TestNetworks::unmatchedInputs(m_dir.path()), compiled + "2"); }),
        QStringLiteral("Unexpected model inputs (need an image and a mask)."));
}

TEST_F(LamaTest, WarmUpNeverThrows)
{
    // There is nothing to compare: an exception that escaped from either call would fail the test.
    // The second network raises when it runs.
    Lama::warmUp(*Lama::load(TestNetworks::passThrough(m_dir.path())));
    Lama::warmUp(*Lama::load(TestNetworks::failing(m_dir.path(), QStringLiteral("broken"))));
}

} // namespace

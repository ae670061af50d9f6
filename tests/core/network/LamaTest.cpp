#include "network/Lama.h"
#include "TestNetworks.h"
#include "network/LamaKernels.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <optional>
#include <set>

namespace {

constexpr int Size = 512;
constexpr qsizetype Plane = qsizetype(Size) * Size;

// A forward that accepts the inputs of every description below and returns a picture.
const QString EchoForward = QStringLiteral("def forward(self, image, mask):\n"
                                           "    return image\n");

const QByteArray& picture()
{
    static const QByteArray rgba = [] {
        QByteArray bytes(Plane * 4, '\0');
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 4 == 3 ? 255 : (i * 7 + i / 2048) % 251);
        return bytes;
    }();
    return rgba;
}

uchar byteAt(const QByteArray& bytes, qsizetype index)
{
    return uchar(bytes[index]);
}

class LamaTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;

    std::shared_ptr<LamaNetwork> network(const QString& forward, const std::optional<QByteArray>& json = std::nullopt)
    {
        return Lama::load(TestNetworks::save(m_dir.path(), QStringLiteral("net.pt"), forward, json));
    }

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
    LamaIO expected;
    QString error;
};

TEST_F(LamaTest, DiscoversInputsOutputsAndSize)
{
    const QString unmatched = QStringLiteral("Unexpected model inputs (need an image and a mask).");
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
        const auto loaded = c.json ? network(c.forward, QByteArray(c.json)) : network(c.forward);
        LamaIO io;
        EXPECT_EQ(errorOf([&] { io = LamaIO::discover(*loaded); }), c.error);
        if (!c.error.isEmpty())
            continue;
        EXPECT_EQ(io.imageName, c.expected.imageName);
        EXPECT_EQ(io.maskName, c.expected.maskName);
        EXPECT_EQ(io.outputName, c.expected.outputName);
        EXPECT_EQ(io.size, c.expected.size);
    }
}

struct Pixel {
    qsizetype index;
    int r, g, b;
};

struct ConversionCase {
    const char* name;
    const char* json;
    QString forward;
    std::vector<Pixel> expected;
    QString error;
};

// Source bytes of the picture at `index`, with the fourth taken as 255.
int source(qsizetype index, int byte)
{
    return byte == 3 ? 255 : uchar(picture()[index * 4 + byte]);
}

Pixel fromSource(qsizetype index, int r, int g, int b)
{
    return { index, source(index, r), source(index, g), source(index, b) };
}

TEST_F(LamaTest, ConvertsInputsAndOutputs)
{
    const char* arrays
        = R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]}, "mask": {"multiArray": [1, 1, 512, 512]}},
                             "outputs": {"output": {"multiArray": [1, 3, 512, 512]}}})";
    // Built as std::string: QByteArray's appending of C strings here would be
    // bound by the dynamic linker into the Qt 5 that libtorch's OpenCV pulls in.
    auto imageInput = [](const std::string& format) {
        return QByteArray::fromStdString(R"({"inputs": {"image": {"image": {"format": ")" + format
            + R"(", "size": 512}}, "mask": {"multiArray": [1, 1, 512, 512]}},
                 "outputs": {"output": {"multiArray": [1, 3, 512, 512]}}})");
    };
    auto imageOutput = [](const std::string& format, int size) {
        return QByteArray::fromStdString(
            R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]}, "mask": {"multiArray": [1, 1, 512, 512]}},
                "outputs": {"output": {"image": {"format": ")"
            + format + R"(", "size": )" + std::to_string(size) + "}}}}");
    };
    // The bytes of an image input, planes from byte `start` on.
    auto bytesFrom = [](int start) {
        return QStringLiteral("def forward(self, image, mask):\n"
                              "    return image.permute(2, 0, 1)[%1:].unsqueeze(0).float()\n")
            .arg(start);
    };
    // An image output in the given byte order, built from the picture, alpha 7.
    auto packed = [](const char* order, int size) {
        return QStringLiteral("def forward(self, image, mask):\n"
                              "    rgb = (image[0, :, :%2, :%2] * 255.0).round().byte()\n"
                              "    a = torch.full_like(rgb[0:1], 7)\n"
                              "    return torch.cat(%1, 0).permute(1, 2, 0).contiguous()\n")
            .arg(QLatin1String(order))
            .arg(size);
    };
    auto levels = [](const char* assignments) {
        return QStringLiteral("def forward(self, image, mask):\n"
                              "    out = torch.zeros(1, 3, 512, 512)\n"
                              "%1"
                              "    return out\n")
            .arg(QLatin1String(assignments));
    };
    const QByteArray rgbaMask = R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]},
                                               "Mask_In": {"image": {"format": "RGBA", "size": 512}}},
                                    "outputs": {"output": {"multiArray": [1, 3, 512, 512]}}})";
    const QByteArray grayMask = R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]},
                                               "mask": {"image": {"format": "L008", "size": 512}}},
                                    "outputs": {"output": {"multiArray": [1, 3, 512, 512]}}})";
    const QByteArray rgba = imageInput("RGBA"), argb = imageInput("ARGB"), bgra = imageInput("BGRA"),
                     other = imageInput("2vuy");
    const QByteArray rgbaOut = imageOutput("RGBA", 512), argbOut = imageOutput("ARGB", 512),
                     bgraOut = imageOutput("BGRA", 512), grayOut = imageOutput("L008", 512),
                     smallOut = imageOutput("RGBA", 256);
    const QByteArray dictionary
        = R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]}, "mask": {"multiArray": [1, 1, 512, 512]}},
                                      "outputs": {"b_out": {"multiArray": [1, 3, 512, 512]}, "a_out": {"multiArray": [1, 3, 512, 512]}}})";
    const QByteArray noKind
        = R"({"inputs": {"image": {"multiArray": [1, 3, 512, 512]}, "mask": {"multiArray": [1, 1, 512, 512]}},
                                  "outputs": {"output": {}}})";
    const qsizetype last = Plane - 1;
    const std::vector<ConversionCase> cases = {
        { "RGBA picture", rgba, bytesFrom(0), { fromSource(0, 0, 1, 2), fromSource(last, 0, 1, 2) }, {} },
        { "RGBA alpha last", rgba, bytesFrom(1), { fromSource(5, 1, 2, 3) }, {} },
        { "ARGB picture", argb, bytesFrom(1), { fromSource(0, 0, 1, 2), fromSource(last, 0, 1, 2) }, {} },
        { "ARGB alpha first", argb, bytesFrom(0), { fromSource(5, 3, 0, 1) }, {} },
        { "BGRA picture", bgra, bytesFrom(0), { fromSource(0, 2, 1, 0), fromSource(last, 2, 1, 0) }, {} },
        { "BGRA alpha last", bgra, bytesFrom(1), { fromSource(5, 1, 0, 3) }, {} },
        { "other formats as BGRA", other, bytesFrom(1), { fromSource(5, 1, 0, 3) }, {} },
        { "array mask from 128", arrays,
            QStringLiteral("def forward(self, image, mask):\n    return mask.expand(1, 3, 512, 512)\n"),
            { { 0, 0, 0, 0 }, { 1, 255, 255, 255 }, { 2, 0, 0, 0 } }, {} },
        { "gray mask bytes", grayMask,
            QStringLiteral("def forward(self, image, mask):\n"
                           "    return mask.unsqueeze(0).expand(3, 512, 512).unsqueeze(0).float()\n"),
            { { 0, 127, 127, 127 }, { 1, 128, 128, 128 }, { 2, 0, 0, 0 } }, {} },
        { "RGBA mask replicated", rgbaMask,
            QStringLiteral("def forward(self, image, Mask_In):\n"
                           "    return Mask_In.permute(2, 0, 1)[1:].unsqueeze(0).float()\n"),
            { { 0, 127, 127, 255 }, { 1, 128, 128, 255 } }, {} },
        { "RGBA output", rgbaOut, packed("[rgb, a]", 512), { fromSource(0, 0, 1, 2), fromSource(last, 0, 1, 2) }, {} },
        { "ARGB output", argbOut, packed("[a, rgb]", 512), { fromSource(0, 0, 1, 2), fromSource(last, 0, 1, 2) }, {} },
        { "BGRA output", bgraOut, packed("[rgb.flip(0), a]", 512),
            { fromSource(0, 0, 1, 2), fromSource(last, 0, 1, 2) }, {} },
        { "gray output refused", grayOut,
            QStringLiteral("def forward(self, image, mask):\n    return (image[0, 0] * 255.0).byte()\n"), {},
            QStringLiteral("Unsupported output pixel format.") },
        { "output of the wrong size", smallOut, packed("[rgb, a]", 256), {},
            QStringLiteral("Unexpected output size.") },
        { "fractions up to 1.0", arrays, levels("    out[0, 0, 0, 0] = 0.5\n    out[0, 1, 0, 0] = 1.0\n"),
            { { 0, 127, 255, 0 } }, {} },
        { "levels up to 300", arrays,
            levels("    out[0, 0, 0, 0] = 12.7\n    out[0, 1, 0, 0] = -3.0\n    out[0, 2, 0, 0] = 300.0\n"),
            { { 0, 12, 0, 255 } }, {} },
        { "not a number", arrays, levels("    out[0, 0, 0, 0] = float('nan')\n    out[0, 1, 0, 0] = 0.5\n"),
            { { 0, 255, 127, 0 } }, {} },
        { "too few elements", arrays,
            QStringLiteral("def forward(self, image, mask):\n    return torch.zeros(3 * 512 * 512 - 1)\n"), {},
            QStringLiteral("Unsupported model output.") },
        { "output chosen by name", dictionary,
            QStringLiteral("def forward(self, image, mask):\n"
                           "    return {'b_out': torch.zeros_like(image), 'a_out': image}\n"),
            { fromSource(0, 0, 1, 2) }, {} },
        { "output missing", dictionary,
            QStringLiteral("def forward(self, image, mask):\n    return {'c_out': image}\n"), {},
            QStringLiteral("The model returned no output.") },
        { "output of no kind", noKind, EchoForward, {}, QStringLiteral("Unsupported model output.") },
    };
    QByteArray mask(Plane, '\0');
    mask[0] = char(127);
    mask[1] = char(128);
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto loaded = network(c.forward, QByteArray(c.json));
        QByteArray out;
        EXPECT_EQ(errorOf([&] { out = Lama::predict(*loaded, picture(), mask); }), c.error);
        if (!c.error.isEmpty())
            continue;
        ASSERT_EQ(out.size(), Plane * 4);
        for (const Pixel& p : c.expected) {
            SCOPED_TRACE(p.index);
            EXPECT_EQ(byteAt(out, p.index * 4), p.r);
            EXPECT_EQ(byteAt(out, p.index * 4 + 1), p.g);
            EXPECT_EQ(byteAt(out, p.index * 4 + 2), p.b);
            EXPECT_EQ(byteAt(out, p.index * 4 + 3), 255);
        }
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
    for (qsizetype k : { qsizetype(0), Plane / 2, Plane - 1 }) {
        EXPECT_EQ(byteAt(out, k * 4), 255);
        EXPECT_EQ(byteAt(out, k * 4 + 1), 127);
        EXPECT_EQ(byteAt(out, k * 4 + 2), 0);
        EXPECT_EQ(byteAt(out, k * 4 + 3), 255);
    }
}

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
    auto predictWith = [&](const QString& message) {
        return [this, message, blank] {
            Lama::predict(*Lama::load(TestNetworks::failing(m_dir.path(), message)), picture(), blank);
        };
    };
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
                network(EchoForward, QByteArray(R"({"inputs": {"image": {"image": {"format": "RGBA"}},
                                                   "mask": {"image": {"format": "L008", "size": 512}}},
                                        "outputs": {"output": {}}})"));
            },
            QStringLiteral("The model's description (lama_io.json) isn't valid.") },
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString message = errorOf(c.body);
        ASSERT_FALSE(message.isEmpty());
        EXPECT_TRUE(message.endsWith(c.contains)) << message.toStdString();
        EXPECT_FALSE(message.contains(QLatin1Char('\n'))) << message.toStdString();
        EXPECT_TRUE(QStringLiteral(".!?").contains(message.back())) << message.toStdString();
        EXPECT_FALSE(message.endsWith(QLatin1String("?."))) << message.toStdString();
    }
}

// A file the runtime cannot read as a network is told as such, in words a
// user follows, with the runtime's own detail after them; never only the
// runtime's internals. Loading and compiling say the same.
TEST_F(LamaTest, AFileThatIsNoNetworkIsNamedAsSuch)
{
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QFile network(TestNetworks::passThrough(m_dir.path()));
    EXPECT_TRUE(network.open(QIODevice::ReadOnly));
    const QByteArray networkBytes = network.readAll();
    // An empty zip archive: the end of its central directory and nothing else.
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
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
    const QString told = QStringLiteral("This file isn't a network file (damaged, or not TorchScript): ");
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        for (const QString& message : { errorOf([&] { Lama::load(row.path); }),
                 errorOf([&] { Lama::compile(row.path, m_dir.filePath(QStringLiteral("out.pt"))); }) }) {
            EXPECT_TRUE(message.startsWith(told)) << message.toStdString();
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
    EXPECT_TRUE(message.contains(missing)) << message.toStdString();
    EXPECT_FALSE(message.contains(told)) << message.toStdString();
}

TEST_F(LamaTest, CompileWritesTheDescriptionItUsed)
{
    const QString compiled = m_dir.filePath(QStringLiteral("LaMa.pt"));
    Lama::compile(TestNetworks::passThrough(m_dir.path()), compiled);
    const auto loaded = Lama::load(compiled);
    const LamaIO io = LamaIO::discover(*loaded);
    EXPECT_EQ(io.imageName, QStringLiteral("image"));
    EXPECT_EQ(io.maskName, QStringLiteral("mask"));
    EXPECT_EQ(io.outputName, QStringLiteral("output"));
    EXPECT_EQ(Lama::predict(*loaded, picture(), QByteArray(Plane, '\0')), picture());

    EXPECT_EQ(errorOf([&] { Lama::compile(TestNetworks::unmatchedInputs(m_dir.path()), compiled + "2"); }),
        QStringLiteral("Unexpected model inputs (need an image and a mask)."));
}

// A device that takes `capacity` bytes, then fails as a full disk does.
class FillingDevice : public QIODevice {
public:
    explicit FillingDevice(qint64 capacity)
        : m_capacity(capacity)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray written;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override
    {
        const qint64 taken = std::min(size, m_capacity - written.size());
        if (taken <= 0) {
            setErrorString(QStringLiteral("No space left on device"));
            return -1;
        }
        written.append(data, taken);
        return taken; // a short write, as the system gives before the error
    }

private:
    qint64 m_capacity;
};

// The runtime's own archive writer ends the process when a write fails; the
// compile step reports the failure as a LamaError instead, with the device's reason.
TEST_F(LamaTest, CompileReportsAFullDestination)
{
    const QString source = TestNetworks::weightyPassThrough(m_dir.path(), 1 << 20);
    QBuffer whole;
    whole.open(QIODevice::WriteOnly);
    Lama::compile(source, whole);
    ASSERT_GT(whole.data().size(), 1 << 20);

    for (const qint64 capacity : { qint64(0), qint64(100), whole.data().size() / 2, whole.data().size() - 1 }) {
        SCOPED_TRACE(capacity);
        FillingDevice device(capacity);
        EXPECT_EQ(errorOf([&] { Lama::compile(source, device); }),
            QStringLiteral("Couldn't write the network: No space left on device."));
        EXPECT_EQ(device.written, whole.data().left(capacity));
    }
}

// Debian's libtorch reaches BLAS through libblas.so.3, which is the slow
// reference BLAS unless OpenBLAS is installed; transposed convolutions then
// take many times longer. Whatever the network ran on must be OpenBLAS.
// Freezing folds the batch norm into its convolution: the installed file
// holds constants instead of parameters, and answers as the original does.
TEST_F(LamaTest, CompileFreezesTheNetworkWithoutChangingItsAnswer)
{
    const QString source = TestNetworks::convolutionWithNorm(m_dir.path());
    const QString compiled = m_dir.filePath(QStringLiteral("LaMa.pt"));
    Lama::compile(source, compiled);
    EXPECT_GT(TestNetworks::parameterCount(source), 0);
    EXPECT_EQ(TestNetworks::parameterCount(compiled), 0);

    QByteArray rgba = picture();
    for (qsizetype i = 0; i < rgba.size(); ++i)
        rgba[i] = char(i % 4 == 3 ? 255 : (i * 7 + i / 2048) % 256);
    QByteArray mask(Plane, '\0');
    std::fill(mask.begin(), mask.begin() + Plane / 3, char(255));
    const QByteArray expected = Lama::predict(*Lama::load(source), rgba, mask);
    const QByteArray actual = Lama::predict(*Lama::load(compiled), rgba, mask);
    ASSERT_EQ(actual.size(), expected.size());
    int largest = 0;
    for (qsizetype i = 0; i < actual.size(); ++i)
        largest = std::max(largest, std::abs(int(uchar(actual[i])) - int(uchar(expected[i]))));
    EXPECT_LE(largest, 1);
}

TEST_F(LamaTest, RunsOnOpenBlas)
{
    const auto loaded = network(
        QStringLiteral("def forward(self, image, mask):\n"
                       "    w = torch.ones(3, 3, 3, 3)\n"
                       "    y = torch.conv_transpose2d(image[:, :, :64, :64], w, None, [2, 2], [1, 1], [1, 1])\n"
                       "    z = torch.mm(y[0, 0], y[0, 1])\n"
                       "    return image + 0.0 * z.sum()\n"));
    Lama::predict(*loaded, picture(), QByteArray(Plane, '\0'));

    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    QStringList blas;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        if (line.contains('/') && path.contains(QLatin1String("blas"), Qt::CaseInsensitive) && !blas.contains(path))
            blas << path;
    }
    EXPECT_TRUE(blas.filter(QStringLiteral("openblas")).size() > 0) << blas.join(u' ').toStdString();
    EXPECT_TRUE(blas.filter(QStringLiteral("/blas/libblas")).isEmpty()) << blas.join(u' ').toStdString();
}

// The choice of precision: bfloat16 only where the CPU computes it natively,
// there by default, and never against the user's saved choice.
TEST_F(LamaTest, PrecisionIsBFloat16OnlyWhereTheCpuComputesIt)
{
    using Support = Lama::BFloat16Support;
    const struct {
        std::optional<bool> fullPrecision;
        Support support;
        LamaPrecision expected;
    } cases[] = {
        { std::nullopt, Support::Matrix, LamaPrecision::BFloat16 },
        { false, Support::Matrix, LamaPrecision::BFloat16 },
        { true, Support::Matrix, LamaPrecision::Full },
        { std::nullopt, Support::Vector, LamaPrecision::BFloat16 },
        { false, Support::Vector, LamaPrecision::BFloat16 },
        { true, Support::Vector, LamaPrecision::Full },
        { std::nullopt, Support::None, LamaPrecision::Full },
        { false, Support::None, LamaPrecision::Full },
        { true, Support::None, LamaPrecision::Full },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lama::precisionFor(c.fullPrecision, c.support), c.expected)
            << c.fullPrecision.value_or(-1) << " " << int(c.support);

    const QByteArray common = "processor\t: 0\nflags\t\t: fpu sse avx2 avx512f avx512bw";
    const struct {
        QByteArray cpuInfo;
        Support support;
    } cpus[] = {
        { common + " avx512_bf16 avx512vl\n\nprocessor\t: 1\nflags\t\t: avx512f avx512_bf16\n", Support::Vector },
        { common + " avx512_bf16 amx_bf16 amx_tile\n", Support::Matrix },
        { common + " amx_bf16 amx_tile\n\nprocessor\t: 1\nflags\t\t: avx512_bf16\n", Support::Vector },
        { common + " avx512vl\n", Support::None },
        // Every processor must have it: a process may run on any of them.
        { common + " avx512_bf16\n\nprocessor\t: 1\nflags\t\t: avx512f avx512vl\n", Support::None },
        { common + " avx512_bf16x amx_bf16_ amx_tile\n", Support::None },
        // AMX needs both its bfloat16 unit and its tiles.
        { common + " avx512_bf16 amx_bf16\n", Support::Vector },
        { common + " avx512_bf16 amx_tile\n", Support::Vector },
        { common + " amx_bf16\n", Support::None },
        { common + " amx_tile\n", Support::None },
        { "", Support::None },
    };
    for (const auto& cpu : cpus)
        EXPECT_EQ(Lama::bfloat16Support(cpu.cpuInfo), cpu.support) << cpu.cpuInfo.toStdString();
}

// Largest and mean difference of two RGBA answers, in 8-bit levels.
std::pair<int, double> levelDifference(const QByteArray& left, const QByteArray& right)
{
    int largest = 0;
    double sum = 0;
    for (qsizetype i = 0; i < left.size(); ++i) {
        const int difference = std::abs(int(uchar(left[i])) - int(uchar(right[i])));
        largest = std::max(largest, difference);
        sum += difference;
    }
    return { largest, sum / double(left.size()) };
}

class PrecisionTest : public LamaTest {
protected:
    void TearDown() override { Lama::setPrecision(LamaPrecision::Full); }

    QByteArray predictAt(const LamaNetwork& network, LamaPrecision precision, const QByteArray& mask)
    {
        Lama::setPrecision(precision);
        return Lama::predict(network, picture(), mask);
    }
};

// A small generator with every kind of layer the big one has: reflection
// padding, strided, transposed and spectral convolutions, as trained and as
// installed (frozen, which its bfloat16 copy is made from differently). On a
// CPU with native bfloat16 its answer changes a little, and the change comes
// and goes with the setting, on the same loaded network; elsewhere nothing
// changes at all.
TEST_F(PrecisionTest, BFloat16StaysCloseToFullPrecision)
{
    const QString trained = TestNetworks::smallGenerator(m_dir.path());
    const QString installed = m_dir.filePath(QStringLiteral("installed.pt"));
    Lama::compile(trained, installed);
    // The same generator traced, as the downloadable file is, and installed.
    const QString tracedInstalled = m_dir.filePath(QStringLiteral("traced-installed.pt"));
    Lama::compile(TestNetworks::tracedSmallGenerator(), tracedInstalled);
    QByteArray mask(Plane, '\0');
    std::fill(mask.begin() + Plane / 4, mask.begin() + Plane / 2, char(255));
    for (const QString& path : { trained, installed, tracedInstalled }) {
        SCOPED_TRACE(path.toStdString());
        const std::shared_ptr<LamaNetwork> generator = Lama::load(path);
        const QByteArray full = predictAt(*generator, LamaPrecision::Full, mask);
        const QByteArray reduced = predictAt(*generator, LamaPrecision::BFloat16, mask);
        const QByteArray fullAgain = predictAt(*generator, LamaPrecision::Full, mask);
        // Within a level, not to the bit: on a busy machine the next forward
        // may run on another thread count, which sums in another order.
        EXPECT_LE(levelDifference(fullAgain, full).first, 1);
        const auto [largest, mean] = levelDifference(reduced, full);
        if (!Lama::hasNativeBFloat16()) {
            EXPECT_LE(largest, 1);
            continue;
        }
        EXPECT_NE(reduced, full);
        // Random weights make a network touchy: the benchmark network's 32-bit
        // answer moves by about a level on average when only its input is rounded
        // to bfloat16. A fault in a bfloat16 kernel moves it by tens of levels.
        EXPECT_LE(largest, 24);
        EXPECT_LE(mean, 1.5);
    }
}

// A network with an operation the runtime has only for 32-bit floats
// (replication padding) answers at full precision instead of failing.
TEST_F(PrecisionTest, NetworkWithoutBFloat16KernelsRunsAtFullPrecision)
{
    const auto padded = network(
        QStringLiteral("def forward(self, image, mask):\n"
                       "    w = torch.ones(3, 3, 3, 3) / 27.0\n"
                       "    x = torch.conv2d(torch.replication_pad2d(image, [1, 1, 1, 1]), w)\n"
                       "    return torch.conv2d(torch.replication_pad2d(x, [1, 1, 1, 1]), w) * 0.5 + mask * 0.5\n"));
    QByteArray mask(Plane, '\0');
    std::fill(mask.begin(), mask.begin() + Plane / 3, char(255));
    const QByteArray full = predictAt(*padded, LamaPrecision::Full, mask);
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(predictAt(*padded, LamaPrecision::BFloat16, mask), full) << run;
}

TEST_F(LamaTest, WarmUpNeverThrows)
{
    Lama::warmUp(*Lama::load(TestNetworks::passThrough(m_dir.path())));
    Lama::warmUp(*Lama::load(TestNetworks::failing(m_dir.path(), QStringLiteral("broken"))));
    EXPECT_FALSE(
        Lama::warmUp(*Lama::load(TestNetworks::failing(m_dir.path(), QStringLiteral("broken"))), [] { return false; }));
}

// The editor's warm-up behind "ready" gives way to the user's erase: it asks
// before every padded or transposed layer and stops at the first yes, and the
// network answers as before afterwards, at either precision (a bfloat16 run
// that was given up must not count as a failed one).
TEST_F(LamaTest, AWarmUpStopsWhenAskedAndLeavesTheNetworkAsItWas)
{
    const QString path = TestNetworks::smallGenerator(m_dir.path());
    const QByteArray picture(512 * 512 * 4, char(90));
    QByteArray mask(512 * 512, '\0');
    std::fill(mask.begin(), mask.begin() + mask.size() / 3, char(255));
    for (const LamaPrecision precision : { LamaPrecision::Full, LamaPrecision::BFloat16 }) {
        SCOPED_TRACE(precision == LamaPrecision::Full ? "full precision" : "bfloat16");
        Lama::setPrecision(precision);
        const QByteArray expected = Lama::predict(*Lama::load(path), picture, mask);

        const std::shared_ptr<LamaNetwork> generator = Lama::load(path);
        int asked = 0;
        EXPECT_FALSE(Lama::warmUp(*generator, [&] { return ++asked == 3; }));
        EXPECT_EQ(asked, 3);
        // Runs may differ in their last bits: the thread count follows the load.
        const auto closeToExpected = [&](const QByteArray& answer) {
            ASSERT_EQ(answer.size(), expected.size());
            const auto [largest, mean] = levelDifference(answer, expected);
            EXPECT_LE(largest, 6);
            EXPECT_LT(mean, 0.25);
        };
        closeToExpected(Lama::predict(*generator, picture, mask));

        asked = 0;
        EXPECT_TRUE(Lama::warmUp(*generator, [&] { return ++asked, false; }));
        EXPECT_GE(asked, 4);

        // Only the thread that warms up is stopped.
        asked = 0;
        const LamaKernels::Interruption always([&] { return ++asked, true; });
        closeToExpected(std::async(std::launch::async, [&] { return Lama::predict(*generator, picture, mask); }).get());
        EXPECT_EQ(asked, 0);
    }
    Lama::setPrecision(LamaPrecision::Full);
}

// The threads of this process, by id.
std::set<int> threadIds()
{
    std::set<int> ids;
    for (const QString& id : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(id.toInt());
    return ids;
}

// Loading and running a network use this thread and its own team alone. A
// second pool of threads, started anew under a lock by each of the team's
// threads on its first tensor operation, spun beside the first forward and
// made it take half as long again.
TEST_F(LamaTest, LoadingAndRunningStartNoThreadsBesideTheForwardsOwn)
{
    const QString path = TestNetworks::smallGenerator(m_dir.path());
    const QByteArray picture(512 * 512 * 4, char(90));
    const QByteArray mask(512 * 512, char(255));
    Lama::predict(*Lama::load(path), picture, mask); // this thread's team exists from here on

    // Threads may end meanwhile (seen in a parallel test run: the team gets
    // smaller when other programs take cores); none may start.
    const std::set<int> before = threadIds();
    const auto started = [&] {
        std::set<int> ids;
        for (const int id : threadIds()) {
            if (!before.count(id))
                ids.insert(id);
        }
        return ids;
    };
    const std::shared_ptr<LamaNetwork> network = Lama::load(path);
    EXPECT_EQ(started(), std::set<int>());
    Lama::predict(*network, picture, mask);
    EXPECT_EQ(started(), std::set<int>());
}

// Resident anonymous memory of this process, in bytes.
qint64 residentAnonymous()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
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
    const qint64 weights = TestNetworks::parameterCount(source) * qint64(sizeof(float));
    LamaKernels::releaseKeptMemory();

    const qint64 before = residentAnonymous();
    const std::shared_ptr<LamaNetwork> network = Lama::load(installed);
    EXPECT_LT(residentAnonymous() - before, weights * 3 / 2) << "weights: " << weights;

    const QByteArray picture(512 * 512 * 4, char(90));
    const QByteArray mask(512 * 512, char(255));
    Lama::predict(*network, picture, mask);
    const qint64 afterForward = residentAnonymous();
    LamaKernels::releaseKeptMemory();
    EXPECT_LT(residentAnonymous(), afterForward - weights / 2) << "weights: " << weights;
}

} // namespace

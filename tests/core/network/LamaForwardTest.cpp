// Forwards: inputs and outputs converted, the BLAS they run on, warming up, and the threads they use.

#include "LamaFixture.h"
#include "network/LamaKernels.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <future>
#include <set>
#include <string>
#include <vector>

namespace {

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

// Debian's libtorch reaches BLAS through libblas.so.3, which is the slow
// reference BLAS unless OpenBLAS is installed; transposed convolutions then
// take many times longer. Whatever the network ran on must be OpenBLAS.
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
    // smaller when other programs take cores); none may start. The team may
    // grow once when other programs leave cores again (seen in parallel test
    // runs), which starts threads of its own; the pool this guards against
    // starts anew at every forward, so one round of the rounds below that
    // starts nothing tells them apart.
    std::set<std::string> last;
    for (int round = 0; round < 3; ++round) {
        const std::set<int> before = threadIds();
        // Named, so that a failure says whose threads they are.
        const auto started = [&] {
            std::set<std::string> names;
            for (const int id : threadIds()) {
                if (before.count(id))
                    continue;
                QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(id));
                names.insert(std::to_string(id) + ' '
                    + (comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed().toStdString() : std::string()));
            }
            return names;
        };
        // Loading runs no forward, so the team can't grow: nothing may start.
        const std::shared_ptr<LamaNetwork> network = Lama::load(path);
        EXPECT_EQ(started(), std::set<std::string>());
        Lama::predict(*network, picture, mask);
        last = started();
        if (last.empty())
            return;
    }
    ADD_FAILURE() << "every round started threads; the last: " << ::testing::PrintToString(last);
}

} // namespace

// An erase recipe replayed on a shoot, as the editor's Apply Erases to Other Photos does.

#include "EraseCliFixture.h"
#include "editor/ApplyToPhotos.h"
#include "erase/EraseRecipe.h"
#include "network/Lama.h"
#include "provisioning/LamaSource.h"

#include <QFileInfo>
#include <QRect>

#include <memory>
#include <optional>
#include <vector>

namespace {

// The editor's Apply of `recipe` to `photos`, scaling when the shape allows,
// into `folder`, on the installed network in this process.
std::vector<ApplyToPhotos::Result> appliedInProcess(
    const EraseRecipe& recipe, const QStringList& photos, const QString& network, const QString& folder)
{
    qputenv("OMP_NUM_THREADS", "1");
    const std::shared_ptr<LamaNetwork> loaded = Lama::load(network);
    ApplyToPhotos::Options options;
    options.folder = folder;
    options.scale = true;
    if (!loaded || !QDir().mkpath(folder))
        return {};
    return ApplyToPhotos::run(recipe, photos, options, *loaded);
}

// A 96 × 64 mask painted `value` inside `box`.
QByteArray paintedBox(const QRect& box, int value)
{
    QByteArray mask(96 * 64, '\0');
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            mask[y * 96 + x] = char(value);
    return mask;
}

// A recipe's passes on a shoot: every photo of the recipe's stored size gets
// them where its sensor had them, in the very bytes the editor's Apply
// writes; another size is skipped with its reason, one of the same shape is
// scaled only when asked; a damaged recipe, or one of another network, is
// refused before anything is written.
TEST_F(EraseCli, ARecipeReplaysItsPassesAsTheEditorsApplyDoes)
{
    const QByteArray painted = paintedBox(QRect(20, 10, 12, 8), 255);
    EraseRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.network = LamaSource::standard().sha256.toLower();
    recipe.passes = { EraseReplay::keep(painted, 96, 64), EraseReplay::keep(softDisc(96, 64, 60, 40, 4, 9), 96, 64) };
    ASSERT_EQ(recipe.write(path("dust.kestro-recipe")), std::nullopt);
    ASSERT_TRUE(QDir().mkpath(path("shoot")));
    const struct {
        const char* name;
        int width, height, orientation;
        bool written, writtenScaled;
    } photos[] = {
        { "a.jpg", 96, 64, 1, true, true },
        { "portrait.jpg", 96, 64, 6, true, true },
        { "wide.jpg", 100, 64, 1, false, false },
        { "small.jpg", 48, 32, 1, false, true },
    };
    QStringList names;
    for (const auto& photo : photos)
        names += TestImages::writePatternWithMetadata(path(QStringLiteral("shoot/") + QLatin1String(photo.name)),
            photo.width, photo.height, photo.orientation, QByteArray());

    const Outcome plain = run(QStringList { "--recipe", path("dust.kestro-recipe"), "-o", path("out") } + names);
    EXPECT_EQ(plain.status, 0) << plain.err.toStdString();
    EXPECT_EQ(tree("out"), (QStringList { "a.jpg", "portrait.jpg" }));
    EXPECT_TRUE(plain.err.contains(QStringLiteral("100 × 64"))) << plain.err.toStdString();
    EXPECT_TRUE(plain.err.contains(QStringLiteral("--scale-passes"))) << plain.err.toStdString();

    const Outcome scaled = run(
        QStringList { "--recipe", path("dust.kestro-recipe"), "--scale-passes", "-o", path("scaled"), path("shoot") });
    EXPECT_EQ(scaled.status, 0) << scaled.err.toStdString();
    EXPECT_EQ(tree("scaled"), (QStringList { "a.jpg", "portrait.jpg", "small.jpg" }));

    // The editor's Apply, on the same network in this process.
    const std::vector<ApplyToPhotos::Result> applied
        = appliedInProcess(recipe, names, dataFolder() + QStringLiteral("/LaMa.pt"), path("applied"));
    ASSERT_EQ(applied.size(), 4u);
    for (size_t i = 0; i < applied.size(); ++i) {
        const auto& photo = photos[i];
        EXPECT_EQ(applied[i].status == ApplyToPhotos::Result::Written, photo.writtenScaled) << photo.name;
        if (!photo.writtenScaled) {
            EXPECT_TRUE(applied[i].reason.contains(QStringLiteral("100 × 64"))) << applied[i].reason.toStdString();
            continue;
        }
        const QString base = QFileInfo(QLatin1String(photo.name)).completeBaseName();
        EXPECT_EQ(applied[i].output, path("applied") + QLatin1Char('/') + base + QStringLiteral("-erased.jpg"));
        EXPECT_TRUE(TestImages::readAll(applied[i].output)
            == TestImages::readAll(path(QStringLiteral("scaled/") + QLatin1String(photo.name))))
            << photo.name;
    }
    // An existing output is kept unless replacing it was agreed to.
    const std::vector<ApplyToPhotos::Result> again
        = appliedInProcess(recipe, names.mid(0, 1), dataFolder() + QStringLiteral("/LaMa.pt"), path("applied"));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].status, ApplyToPhotos::Result::Skipped);

    // Damaged, of a later version, or made with another network.
    QByteArray json = TestImages::readAll(path("dust.kestro-recipe"));
    TestImages::writeBytes(path("cut.kestro-recipe"), json.left(json.size() / 2));
    TestImages::writeBytes(path("later.kestro-recipe"),
        QByteArray(json).replace("\"kestro-erase-recipe\": 1", "\"kestro-erase-recipe\": 7"));
    TestImages::writeBytes(path("other.kestro-recipe"), QByteArray(json).replace(recipe.network, QByteArray(64, 'b')));
    const struct {
        const char* recipe;
        QStringList more;
        int status;
        const char* says;
    } refused[] = {
        { "cut.kestro-recipe", {}, 1, "damaged" },
        { "later.kestro-recipe", {}, 1, "version 7" },
        { "other.kestro-recipe", {}, 1, "--any-network" },
        { "other.kestro-recipe", { "--any-network" }, 0, "warning" },
        { "dust.kestro-recipe", { "--mask", path("shoot/a.jpg") }, 2, "--recipe" },
    };
    int attempt = 0;
    for (const auto& row : refused) {
        const QString out = path(QStringLiteral("refused-%1").arg(++attempt));
        const Outcome outcome
            = run(QStringList { "--recipe", path(QLatin1String(row.recipe)), "-o", out } + row.more + names.mid(0, 1));
        EXPECT_EQ(outcome.status, row.status) << row.recipe;
        EXPECT_TRUE(outcome.err.contains(QLatin1String(row.says))) << row.recipe << ": " << outcome.err.toStdString();
        EXPECT_EQ(QFileInfo::exists(out + QStringLiteral("/a.jpg")), row.status == 0) << row.recipe;
    }
}

// The passes of several photos take turns at the network in one run, the
// pixel work of one photo's pass beside another's forward: still every photo
// gets its own passes in order, each on the result of the one before, as the
// editor's Apply gives it alone. The network mirrors the picture, so a fill
// shows what the pass before left, and which photo it came from.
TEST_F(EraseCli, PhotosWhosePassesTakeTurnsComeOutAsTheEditorsApplyMakesEach)
{
    installNetwork(TestNetworks::save(m_home.path(), QStringLiteral("mirror.pt"),
        QStringLiteral("def forward(self, image, mask):\n"
                       "    return torch.flip(image, [3])\n")));
    const QByteArray square = paintedBox(QRect(20, 10, 20, 20), 255);
    const QByteArray bar = paintedBox(QRect(30, 26, 50, 24), 200);
    EraseRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.network = LamaSource::standard().sha256.toLower();
    recipe.passes = { EraseReplay::keep(square, 96, 64), EraseReplay::keep(softDisc(96, 64, 40, 28, 5, 12), 96, 64),
        EraseReplay::keep(QByteArray(96 * 64, '\0'), 96, 64), EraseReplay::keep(bar, 96, 64) };
    ASSERT_EQ(recipe.write(path("overlapping.kestro-recipe")), std::nullopt);

    // Photos each of their own content, one scaled, one the other way up.
    ASSERT_TRUE(QDir().mkpath(path("shoot")));
    QStringList names;
    for (int i = 0; i < 5; ++i) {
        QByteArray rgb(96 * 64 * 3, '\0');
        for (int p = 0; p < rgb.size(); ++p)
            rgb[p] = char((p * (7 + 2 * i) + 31 * i) % 256);
        names += TestImages::writeBands(path(QStringLiteral("shoot/p%1.png").arg(i)), rgb, 96, 64, 3);
    }
    names += TestImages::writePattern(path("shoot/small.png"), 48, 32);
    names += TestImages::writePatternWithMetadata(path("shoot/portrait.jpg"), 96, 64, 6, QByteArray());

    const std::vector<ApplyToPhotos::Result> applied
        = appliedInProcess(recipe, names, dataFolder() + QStringLiteral("/LaMa.pt"), path("applied"));
    ASSERT_EQ(applied.size(), size_t(names.size()));

    for (const char* jobs : { "1", "3" }) {
        const QString out = path(QStringLiteral("out-") + QLatin1String(jobs));
        const Outcome outcome = run(
            QStringList { "--recipe", path("overlapping.kestro-recipe"), "--scale-passes", "--jobs", jobs, "-o", out }
            + names);
        EXPECT_EQ(outcome.status, 0) << jobs << ": " << outcome.err.toStdString();
        for (size_t i = 0; i < applied.size(); ++i) {
            ASSERT_EQ(applied[i].status, ApplyToPhotos::Result::Written) << applied[i].reason.toStdString();
            const QString name = QFileInfo(names[qsizetype(i)]).fileName();
            EXPECT_TRUE(TestImages::readAll(applied[i].output) == TestImages::readAll(out + QLatin1Char('/') + name))
                << jobs << " jobs: " << name.toStdString();
        }
    }
}

} // namespace

#include "ModelBanner.h"
#include "ElidedLabel.h"
#include "IconLabel.h"
#include "LoopbackServer.h"
#include "ModelManager.h"
#include "QuestionAnswer.h"
#include "ShellTestSupport.h"
#include "TestNetworks.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using ShellTest::waitFor;

namespace {

const QStringList allButtons
    = { "downloadButton", "retryButton", "installFromFileButton", "cancelButton", "deleteButton" };

QStringList visibleButtons(const ModelBanner& banner)
{
    QStringList shown;
    for (const QString& name : allButtons)
        if (banner.findChild<QPushButton*>(name)->isVisibleTo(&banner))
            shown << name;
    return shown;
}

bool isShown(const ModelBanner& banner, const char* name)
{
    return banner.findChild<QWidget*>(QString::fromLatin1(name))->isVisibleTo(&banner);
}

QString bannerText(const ModelBanner& banner)
{
    return banner.findChild<ElidedLabel*>(QStringLiteral("bannerText"))->text();
}

// The colour the row's icon is painted in.
QColor iconColour(const ModelBanner& banner)
{
    const QImage picture = banner.findChild<IconLabel*>(QStringLiteral("bannerIcon"))->icon().pixmap(32).toImage();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) == 255)
                return picture.pixelColor(x, y);
    return {};
}

void writeGarbageNetwork(const QString& folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("LaMa.pt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a TorchScript archive");
}

// A manager brought to a real state: a temporary data folder, prepared as the
// case needs, and a source that refuses every connection.
struct RowCase {
    const char* name;
    std::function<void(const QString& folder)> prepareFolder;
    std::function<void(ModelManager&)> drive;
    ModelManager::State::Kind state;
    QString text; // empty: the manager's failure text
    Tone textTone;
    std::optional<Tone> icon; // none: no icon shown
    bool progress;
    bool spinner;
    QStringList buttons;
};

void PrintTo(const RowCase& row, std::ostream* out)
{
    *out << row.name;
}

class ModelBannerRows : public ::testing::TestWithParam<RowCase> { };

const auto waitUntilSettled = [](ModelManager& manager) {
    EXPECT_TRUE(waitFor([&] {
        const auto kind = manager.state().kind;
        return kind != ModelManager::State::Loading && kind != ModelManager::State::Downloading;
    }));
};

} // namespace

TEST_P(ModelBannerRows, ShowTheStateWithItsButtons)
{
    const RowCase& row = GetParam();
    QTemporaryDir folder;
    if (row.prepareFolder)
        row.prepareFolder(folder.path());
    ModelManager manager(ShellTest::closedSource(), folder.path());
    if (row.drive)
        row.drive(manager);
    ModelBanner banner(manager);

    ASSERT_EQ(manager.state().kind, row.state) << manager.state().failure.toStdString();
    EXPECT_EQ(bannerText(banner), row.text.isEmpty() ? manager.state().failure : row.text);
    EXPECT_EQ(banner.findChild<ElidedLabel*>("bannerText")->tone(), row.textTone);
    EXPECT_EQ(isShown(banner, "bannerIcon"), row.icon.has_value());
    if (row.icon) {
        EXPECT_EQ(iconColour(banner), Appearance::colour(*row.icon, banner.palette()));
    }
    EXPECT_EQ(isShown(banner, "bannerProgress"), row.progress);
    EXPECT_EQ(isShown(banner, "bannerSpinner"), row.spinner);
    EXPECT_EQ(visibleButtons(banner), row.buttons);
    waitUntilSettled(manager);
}

INSTANTIATE_TEST_SUITE_P(States, ModelBannerRows,
    ::testing::Values(RowCase { "NotDownloaded", nullptr, nullptr, ModelManager::State::NotDownloaded,
                          "Erasing needs the LaMa inpainting model (downloaded once, then works offline).",
                          Tone::Primary, Tone::Primary, false, false, { "downloadButton", "installFromFileButton" } },
        RowCase { "Downloading", nullptr, [](ModelManager& m) { m.download(); }, ModelManager::State::Downloading,
            "Downloading model… 0%", Tone::Primary, std::nullopt, true, false, { "cancelButton" } },
        RowCase { "Loading", writeGarbageNetwork, nullptr, ModelManager::State::Loading, "Preparing model…",
            Tone::Primary, std::nullopt, false, true, {} },
        RowCase { "Ready", [](const QString& f) { TestNetworks::passThrough(f, "LaMa.pt"); }, waitUntilSettled,
            ModelManager::State::Ready, "Inpainting model ready (offline).", Tone::Secondary, Tone::Success, false,
            false, { "deleteButton" } },
        RowCase { "FailedWithInstalledNetwork", writeGarbageNetwork, waitUntilSettled, ModelManager::State::Failed,
            QString(), Tone::Error, Tone::Error, false, false,
            { "retryButton", "installFromFileButton", "deleteButton" } },
        RowCase { "FailedWithoutInstalledNetwork", nullptr,
            [](ModelManager& m) {
                m.download();
                waitUntilSettled(m);
            },
            ModelManager::State::Failed, QString(), Tone::Error, Tone::Error, false, false,
            { "retryButton", "installFromFileButton" } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModelBanner, FollowsTheManagerAsItChanges)
{
    QTemporaryDir folder;
    writeGarbageNetwork(folder.path());
    ModelManager manager(ShellTest::closedSource(), folder.path());
    ModelBanner banner(manager);
    waitUntilSettled(manager);

    ASSERT_EQ(manager.state().kind, ModelManager::State::Failed);
    EXPECT_TRUE(bannerText(banner).startsWith("The model couldn't be loaded: "));
    EXPECT_EQ(banner.findChild<ElidedLabel*>("bannerText")->tone(), Tone::Error);

    // A 200 MB download is not thrown away without asking.
    QuestionAnswer keep;
    keep.answerNextWith("Cancel");
    banner.findChild<QPushButton*>("deleteButton")->click();
    EXPECT_EQ(keep.questions, 1);
    EXPECT_EQ(keep.asked, "Delete the inpainting model? Erasing will need it downloaded again (about 200 MB).");
    EXPECT_EQ(keep.buttons, QStringList({ "Cancel", "Delete" }));
    EXPECT_EQ(keep.defaultButton, "Cancel");
    EXPECT_EQ(manager.state().kind, ModelManager::State::Failed);
    EXPECT_TRUE(QFile::exists(manager.compiledURL()));

    QuestionAnswer remove;
    remove.answerNextWith("Delete");
    banner.findChild<QPushButton*>("deleteButton")->click();
    EXPECT_EQ(remove.questions, 1);
    EXPECT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);
    EXPECT_FALSE(QFile::exists(manager.compiledURL()));
    EXPECT_EQ(visibleButtons(banner), QStringList({ "downloadButton", "installFromFileButton" }));

    banner.findChild<QPushButton*>("downloadButton")->click();
    EXPECT_EQ(manager.state().kind, ModelManager::State::Downloading);
    banner.findChild<QPushButton*>("cancelButton")->click();
    EXPECT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);
    EXPECT_EQ(visibleButtons(banner), QStringList({ "downloadButton", "installFromFileButton" }));
}

TEST(ModelBanner, InstallsTheNetworkFileTheUserChose)
{
    QTemporaryDir folder;
    QTemporaryDir downloads;
    const QString chosen = TestNetworks::passThrough(downloads.path(), "big-lama.pt");
    // The chosen file must still have the pinned digest.
    LamaSource source = ShellTest::closedSource();
    QFile chosenFile(chosen);
    ASSERT_TRUE(chosenFile.open(QIODevice::ReadOnly));
    source.sha256 = QCryptographicHash::hash(chosenFile.readAll(), QCryptographicHash::Sha256).toHex();
    ModelManager manager(source, folder.path());
    ModelBanner banner(manager);

    int questions = 0;
    banner.setNetworkFileChooser([&]() -> std::optional<QString> {
        ++questions;
        return std::nullopt;
    });
    banner.findChild<QPushButton*>("installFromFileButton")->click();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);

    banner.setNetworkFileChooser([&]() -> std::optional<QString> { return chosen; });
    banner.findChild<QPushButton*>("installFromFileButton")->click();
    waitUntilSettled(manager);
    EXPECT_EQ(manager.state().kind, ModelManager::State::Ready) << manager.state().failure.toStdString();
    EXPECT_TRUE(QFile::exists(manager.compiledURL()));
    EXPECT_EQ(visibleButtons(banner), QStringList({ "deleteButton" }));
}

TEST(ModelBanner, DownloadRowFollowsTheTransfer)
{
    // 999 of 1000 bytes arrive, then the server goes silent.
    LoopbackServer server;
    server.serve("/LaMa.pt", LoopbackServer::stalled(QByteArray(1000, 'x'), 999));
    QTemporaryDir folder;
    ModelManager manager({ server.url("/LaMa.pt"), QByteArray(64, '0') }, folder.path());
    ModelBanner banner(manager);

    banner.findChild<QPushButton*>("downloadButton")->click();
    ASSERT_TRUE(waitFor([&] { return manager.downloadProgress() >= 0.999; }));
    EXPECT_EQ(bannerText(banner), "Downloading model… 99%");
    EXPECT_EQ(banner.findChild<QProgressBar*>("bannerProgress")->value(), 999);
    EXPECT_EQ(visibleButtons(banner), QStringList({ "cancelButton" }));

    banner.findChild<QPushButton*>("cancelButton")->click();
    EXPECT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);
}

TEST(ModelBanner, DownloadPercentIsTruncated)
{
    const struct {
        double fraction;
        const char* text;
    } cases[] = {
        { 0, "Downloading model… 0%" },
        { 0.5, "Downloading model… 50%" },
        { 0.999, "Downloading model… 99%" },
        { 1, "Downloading model… 100%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModelBanner::progressText(c.fraction), QString::fromUtf8(c.text)) << c.fraction;
}

TEST(ModelBanner, FailureTextIsCutToThreeLines)
{
    ElidedLabel label;
    label.setMaximumLines(3);
    label.setText(QString("The model couldn't be loaded: ").repeated(20));
    const QStringList lines = label.visibleLines(300);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_EQ(label.heightForWidth(300), 2 * label.fontMetrics().lineSpacing() + label.fontMetrics().height());

    label.setText("Offline");
    EXPECT_EQ(label.visibleLines(300), QStringList({ "Offline" }));
}

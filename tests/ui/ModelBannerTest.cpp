/*
 * Drives a real banner widget over a real model manager and checks what the row shows and does:
 * its text, tone, icon, progress and buttons, and the effect of pressing them. Each test that
 * needs a manager gives it a temporary data folder and a source that is closed, served from the
 * loopback, or paired with a generated network's digest. The manager is built first and the banner
 * over it; the tests press buttons found by object name, wait for the manager to settle, then
 * compare its state with the row. Message boxes are answered by helpers that have to be ready
 * before the click that brings the box up.
 */
#include "ModelBanner.h"
#include "ElidedLabel.h"
#include "IconLabel.h"
#include "LoopbackServer.h"
#include "QuestionAnswer.h"
#include "ShellTestSupport.h"
#include "TestNetworks.h"
#include "provisioning/ModelManager.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using ShellTest::waitFor;

namespace {

// The order here is the order of the names visibleButtons returns, so the expected lists in the
// tests must follow it. A banner button left out of this list would go unchecked.
const QStringList allButtons
    = { "downloadButton", "retryButton", "installFromFileButton", "cancelButton", "deleteButton" };

// Asks isVisibleTo the banner, not isVisible: most tests never show the banner, and a child of a
// hidden widget counts as invisible even when the row means to show it.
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
    // The icon is drawn at 32 pixels and searched row by row for its first fully opaque pixel.
    // Smoothed edges are partly transparent, and their colour can be off by rounding, so they are
    // passed over.
    const QImage picture = banner.findChild<IconLabel*>(QStringLiteral("bannerIcon"))->icon().pixmap(32).toImage();
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) == 255)
                return picture.pixelColor(x, y);
    // An icon with no opaque pixel gives an invalid colour, which equals no colour of the palette,
    // so the comparison fails instead of passing by chance.
    return {};
}

// The SHA-256 of the file as lowercase hex, the form in which the tests hand a digest to the
// source. A file that can't be opened gives an empty array.
QByteArray fileDigest(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()
                                          : QByteArray();
}

// What the message boxes shown while it lives asked, each answered with the
// button that shows `answer`.
class QuestionAnswerer {
public:
    // One box as it was found: its text, its buttons' words in the box's own order, and the words
    // of its default button, empty when it has none.
    struct Question {
        QString text;
        QStringList buttons;
        QString defaultButton;
    };

    // Polls every 10 ms, because a modal box runs its own event loop and the code that opened it
    // may not return until the box is answered. The timer goes on firing in that loop. It is a
    // member, so the connection that captures `this` ends with the object.
    explicit QuestionAnswerer(QString answer)
        : m_answer(std::move(answer))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { answerShownQuestion(); });
        m_timer.start(10);
    }

    QList<Question> questions;

private:
    void answerShownQuestion()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // The words are compared and kept without their Alt marks, so a test can name a button as
        // the user reads it.
        Question question { box->text(), {},
            box->defaultButton() ? ShellTest::visibleText(box->defaultButton()->text()) : QString() };
        QAbstractButton* chosen = nullptr;
        // The loop doesn't stop at the match, since the names of the remaining buttons are wanted
        // too.
        for (QAbstractButton* button : box->buttons()) {
            question.buttons << ShellTest::visibleText(button->text());
            if (question.buttons.constLast() == m_answer)
                chosen = button;
        }
        // Recorded before the box is answered, so the question is already in the list when the
        // answer sets further work going.
        questions << question;
        // A box without the wanted button is rejected rather than left open, which would block the
        // test. The question is still recorded, so the counts and texts show what came up.
        if (chosen)
            chosen->click();
        else
            box->reject();
    }

    QString m_answer;
    QTimer m_timer;
};

// Puts a file that can't be loaded where the manager looks for its network. Its text is 33 bytes
// long, and the delete question is expected to name that size, so changing the text changes that
// expectation. The assertion leaves this helper only; the calling test goes on.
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
    // Runs before the manager is made, because the manager looks at the folder as it is
    // constructed: a file put there later would not start a load. May be null for an empty folder.
    std::function<void(const QString& folder)> prepareFolder;
    // Runs after the manager is made and before the banner is, so the banner has to draw the state
    // it finds and can't rely on hearing of the change. May be null.
    std::function<void(ModelManager&)> drive;
    ModelManager::State::Kind state;
    QString text; // empty: the manager's failure text
    Tone textTone;
    std::optional<Tone> icon; // none: no icon shown
    bool progress;
    bool spinner;
    QStringList buttons;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RowCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RowCase& row, std::ostream* out)
{
    *out << row.name;
}

class ModelBannerRows : public ::testing::TestWithParam<RowCase> { };

// Waits until the manager neither loads nor downloads. An idle manager passes at once, and Failed
// counts as settled, so callers check which state was reached. A timeout is reported but doesn't
// stop the test.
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

    // For the Loading and Downloading rows nothing above waits, so the manager is still in its
    // passing state here. A wait added before these checks would let it settle and break those
    // rows. With the wrong state the other checks mean little, so the test stops.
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
    // The passing rows still have work under way; it ends here while the manager, the banner and
    // the folder exist.
    waitUntilSettled(manager);
}

// The same garbage file serves two rows. With no drive step the manager is caught in Loading, with
// the spinner and no buttons; after waitUntilSettled it is Failed, and deleteButton appears
// because a file is installed. The row with a folder named LaMa.pt needs no drive step, as that
// failure is known once the manager is constructed.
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
        // A folder in the network's place is no installed network: nothing to delete.
        RowCase { "FailedWithAFolderWhereTheNetworkGoes",
            [](const QString& f) { ASSERT_TRUE(QDir(f).mkpath(QStringLiteral("LaMa.pt"))); }, nullptr,
            ModelManager::State::Failed, QString(), Tone::Error, Tone::Error, false, false,
            { "retryButton", "installFromFileButton" } },
        RowCase { "FailedWithoutInstalledNetwork", nullptr,
            [](ModelManager& m) {
                // The source refuses the connection, so the download ends in Failed with nothing
                // in the folder. That is why this row has no deleteButton.
                m.download();
                waitUntilSettled(m);
            },
            ModelManager::State::Failed, QString(), Tone::Error, Tone::Error, false, false,
            { "retryButton", "installFromFileButton" } }),
    [](const auto& info) { return std::string(info.param.name); });

// The banner is built while the garbage network is still loading, so everything checked afterwards
// has to reach it through the manager's changes.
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
    // Set before the click, because the question is asked and answered inside it: the lines after
    // the click already read the count, the text and the outcome.
    keep.answerNextWith("Cancel");
    banner.findChild<QPushButton*>("deleteButton")->click();
    EXPECT_EQ(keep.questions, 1);
    // The size of the file that is there, not of the published network.
    EXPECT_EQ(keep.asked, "Delete the inpainting model (33 bytes)? Erasing will need it downloaded again.");
    EXPECT_EQ(keep.buttons, QStringList({ "Cancel", "Delete" }));
    EXPECT_EQ(keep.defaultButton, "Cancel");
    EXPECT_EQ(manager.state().kind, ModelManager::State::Failed);
    EXPECT_TRUE(QFile::exists(manager.compiledPath()));

    // A fresh helper, so that its count starts from zero and 1 means this click asked exactly
    // once.
    QuestionAnswer remove;
    remove.answerNextWith("Delete");
    banner.findChild<QPushButton*>("deleteButton")->click();
    EXPECT_EQ(remove.questions, 1);
    EXPECT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);
    EXPECT_FALSE(QFile::exists(manager.compiledPath()));
    EXPECT_EQ(visibleButtons(banner), QStringList({ "downloadButton", "installFromFileButton" }));

    // Nothing waits between these clicks, so the refused connection has no time to turn the state
    // into Failed before Cancel is pressed.
    banner.findChild<QPushButton*>("downloadButton")->click();
    EXPECT_EQ(manager.state().kind, ModelManager::State::Downloading);
    banner.findChild<QPushButton*>("cancelButton")->click();
    EXPECT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);
    EXPECT_EQ(visibleButtons(banner), QStringList({ "downloadButton", "installFromFileButton" }));
}

TEST(ModelBanner, InstallsTheNetworkFileTheUserChose)
{
    QTemporaryDir downloads;
    const QString published = TestNetworks::passThrough(downloads.path(), "big-lama.pt");
    const QString other = TestNetworks::constantColour(downloads.path(), 0.5, 0.5, 0.5, "other.pt");
    LamaSource source = ShellTest::closedSource();
    // Making the generated file's digest the expected one lets it stand as the published network,
    // with no real download. The other file then differs by its digest.
    source.sha256 = fileDigest(published);
    const QString warning = "This file isn't the published LaMa network (its SHA-256 differs). Only install networks "
                            "from sources you trust.";
    const QStringList choices = { "Install Anyway", "Cancel" };
    struct Case {
        const char* name;
        QString chosen;
        QString answer;
        int questions;
        ModelManager::State::Kind state;
        QString text;
    };
    // In the first row the digest matches, so no question is due and its answer goes unused. The
    // other two rows choose the same file and differ only in the answer, which decides between
    // Ready and NotDownloaded.
    const QList<Case> cases = {
        { "the published network", published, "Install Anyway", 0, ModelManager::State::Ready,
            "Inpainting model ready (offline)." },
        { "another network, installed anyway", other, "Install Anyway", 1, ModelManager::State::Ready,
            "Inpainting model ready (custom file, offline)." },
        { "another network, cancelled", other, "Cancel", 1, ModelManager::State::NotDownloaded,
            "Erasing needs the LaMa inpainting model (downloaded once, then works offline)." },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        ModelManager manager(source, folder.path());
        ModelBanner banner(manager);
        // Held by pointer so that it can be ended before the delete question further down, which
        // another helper answers.
        auto answerer = std::make_unique<QuestionAnswerer>(row.answer);
        banner.setNetworkFileChooser([&]() -> std::optional<QString> { return row.chosen; });
        banner.findChild<QPushButton*>("installFromFileButton")->click();
        // The question comes once the file is hashed, and its answer may start an install.
        ASSERT_TRUE(waitFor([&] {
            // Both halves are needed. With 0 questions expected the first is true from the start,
            // and the wait rests on the manager having left Loading; with 1 expected, it also
            // waits until the question has been seen.
            return answerer->questions.size() >= row.questions && manager.state().kind != ModelManager::State::Loading;
        }));

        ASSERT_EQ(answerer->questions.size(), row.questions);
        for (const auto& question : answerer->questions) {
            EXPECT_EQ(question.text, warning);
            EXPECT_EQ(question.buttons, choices);
            EXPECT_EQ(question.defaultButton, "Cancel");
        }
        EXPECT_EQ(manager.state().kind, row.state) << manager.state().failure.toStdString();
        EXPECT_EQ(bannerText(banner), row.text);
        // The installed file exists exactly when the row ends in Ready: a cancelled install must
        // leave nothing behind.
        EXPECT_EQ(QFile::exists(manager.compiledPath()), row.state == ModelManager::State::Ready);
        if (row.state != ModelManager::State::Ready)
            continue;
        // Left running, this poller would also see the delete box. That box has no "Install
        // Anyway" button, so it would be rejected here, perhaps before `keep` had read it.
        answerer.reset();
        QuestionAnswer keep;
        keep.answerNextWith("Cancel");
        banner.findChild<QPushButton*>("deleteButton")->click();
        // Taken from the installed file and formatted in the current locale with one decimal and
        // units of 1000, so the expected text holds whatever the size of the generated network.
        const QString size
            = QLocale().formattedDataSize(QFileInfo(manager.compiledPath()).size(), 1, QLocale::DataSizeSIFormat);
        // A custom file can't be fetched from the source again, so its question speaks of
        // installing a model and not of downloading it.
        EXPECT_EQ(keep.asked,
            manager.isCustomNetwork()
                ? "Delete the inpainting model (your own file, " + size
                    + ")? Erasing will need a model installed again."
                : "Delete the inpainting model (" + size + ")? Erasing will need it downloaded again.");
        EXPECT_FALSE(keep.asked.contains("200 MB"));
    }
}

// After a failed install from a file, Try again installs that file again and
// downloads nothing.
TEST(ModelBanner, TryAgainAfterAFailedInstallOffersTheSameFile)
{
    LoopbackServer server;
    QTemporaryDir downloads;
    const QString published = TestNetworks::passThrough(downloads.path(), "published.pt");
    // Nothing is written at this path yet: the network lies beside it as published.pt, so the
    // first install fails on a missing file.
    const QString chosen = QDir(downloads.path()).filePath("big-lama.pt");
    QTemporaryDir folder;
    // The expected digest is that of the network copied into place later, so the second try
    // matches it and raises no question, which nothing here would answer. The server is there to
    // show that no request reaches it.
    ModelManager manager({ server.url("/LaMa.pt"), fileDigest(published) }, folder.path());
    ModelBanner banner(manager);
    banner.setNetworkFileChooser([&]() -> std::optional<QString> { return chosen; });
    banner.findChild<QPushButton*>("installFromFileButton")->click();
    waitUntilSettled(manager);
    ASSERT_EQ(manager.state().kind, ModelManager::State::Failed);
    EXPECT_EQ(bannerText(banner), "Couldn't read the chosen file: No such file or directory.");
    auto* retry = banner.findChild<QPushButton*>("retryButton");
    EXPECT_EQ(retry->toolTip(), "Install big-lama.pt again");

    // The user puts the file where it was meant to be, and tries again.
    ASSERT_TRUE(QFile::copy(published, chosen));
    retry->click();
    // Read straight after the click, since a download begun by mistake could be over by the time
    // the manager settles.
    EXPECT_NE(manager.state().kind, ModelManager::State::Downloading);
    waitUntilSettled(manager);
    EXPECT_EQ(manager.state().kind, ModelManager::State::Ready) << manager.state().failure.toStdString();
    EXPECT_TRUE(server.requests().isEmpty()) << "nothing was downloaded";
}

TEST(ModelBanner, ChoosingNoFileChangesNothing)
{
    QTemporaryDir folder;
    ModelManager manager(ShellTest::closedSource(), folder.path());
    ModelBanner banner(manager);
    // Counts how often the banner asks for a file, which shows that the click did reach the
    // chooser and that nothing followed from its empty answer.
    int questions = 0;
    banner.setNetworkFileChooser([&]() -> std::optional<QString> {
        ++questions;
        return std::nullopt;
    });
    banner.findChild<QPushButton*>("installFromFileButton")->click();
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);
}

// Cancelling a new download leaves the row of what is installed: a network
// that failed to load can still be deleted.
TEST(ModelBanner, CancelAfterTryAgainShowsWhatIsInstalled)
{
    LoopbackServer server;
    // Half of the 1000 bytes arrive and then nothing more, so the download makes progress but
    // can't finish or fail by itself before Cancel is pressed.
    server.serve("/LaMa.pt", LoopbackServer::stalled(QByteArray(1000, 'x'), 500));
    QTemporaryDir folder;
    writeGarbageNetwork(folder.path());
    ModelManager manager({ server.url("/LaMa.pt"), QByteArray(64, '0') }, folder.path());
    ModelBanner banner(manager);
    waitUntilSettled(manager);
    ASSERT_EQ(manager.state().kind, ModelManager::State::Failed);
    const QString loadFailure = bannerText(banner);
    ASSERT_TRUE(loadFailure.startsWith("The model couldn't be loaded: "));

    banner.findChild<QPushButton*>("retryButton")->click();
    ASSERT_EQ(manager.state().kind, ModelManager::State::Downloading);
    // Waits for the first bytes, so that Cancel interrupts a transfer under way and not one that
    // has yet to start.
    ASSERT_TRUE(waitFor([&] { return manager.downloadProgress() > 0; }));
    banner.findChild<QPushButton*>("cancelButton")->click();
    // Back to Failed and not to NotDownloaded, because the garbage file is still in the folder.
    // The text must be the earlier load failure, with no trace of the download.
    EXPECT_EQ(manager.state().kind, ModelManager::State::Failed);
    EXPECT_EQ(bannerText(banner), loadFailure);
    EXPECT_EQ(visibleButtons(banner), QStringList({ "retryButton", "installFromFileButton", "deleteButton" }));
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
    // 999 of 1000 bytes are 99.9 percent, shown as 99, while the bar counts in thousandths and
    // stands at 999.
    EXPECT_EQ(bannerText(banner), "Downloading model… 99%");
    EXPECT_EQ(banner.findChild<QProgressBar*>("bannerProgress")->value(), 999);
    EXPECT_EQ(visibleButtons(banner), QStringList({ "cancelButton" }));

    banner.findChild<QPushButton*>("cancelButton")->click();
    EXPECT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);
}

// A fraction of 0.999 must read 99%: rounding would announce 100% while bytes are still to come.
// The function is called without a banner, so no manager is needed.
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
    QTemporaryDir folder;
    writeGarbageNetwork(folder.path());
    ModelManager manager(ShellTest::closedSource(), folder.path());
    ModelBanner banner(manager);
    waitUntilSettled(manager);
    ASSERT_EQ(manager.state().kind, ModelManager::State::Failed);

    // The banner's own label, narrow enough for the load failure to need more than three lines.
    const ElidedLabel& label = *banner.findChild<ElidedLabel*>("bannerText");
    // Measured in the label's own font, so that the text overflows three lines whatever font the
    // platform supplies.
    const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("The model couldn't"));
    const QStringList lines = label.visibleLines(width);
    ASSERT_EQ(lines.size(), 3);
    // U+2026 is the single ellipsis character, which marks that text was cut from the last line.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    // Three lines take two steps from line to line plus the height of the last one, with no
    // spacing below it. With a line spacing of 17 and a height of 16 that is 2 * 17 + 16 = 50.
    EXPECT_EQ(label.heightForWidth(width), 2 * label.fontMetrics().lineSpacing() + label.fontMetrics().height());

    // A text that fits is shown as it is.
    manager.deleteModel();
    // Deleting through the manager asks no question and brings back the short row text. At a width
    // of 100000 pixels it needs no wrapping, so it comes back as one line, whole.
    EXPECT_EQ(label.visibleLines(100000), QStringList({ bannerText(banner) }));
}

// With nothing listening at the source each try fails at once: the row says
// it is trying, and every failure after a try reads as new text.
TEST(ModelBanner, TryAgainShowsTheAttemptAndEachFailureAnew)
{
    QTemporaryDir folder;
    ModelManager manager(ShellTest::closedSource(), folder.path());
    ModelBanner banner(manager);
    waitUntilSettled(manager);
    ASSERT_EQ(manager.state().kind, ModelManager::State::NotDownloaded);
    banner.findChild<QPushButton*>("downloadButton")->click();
    ASSERT_TRUE(waitFor([&] { return manager.state().kind == ModelManager::State::Failed; }));
    const QString failure = manager.state().failure;
    // The first failure is shown bare. The retries in the loop below are numbered from 2, so two
    // failures with the same reason still give different texts.
    EXPECT_EQ(bannerText(banner), failure);

    for (const int attempt : { 2, 3 }) {
        SCOPED_TRACE(attempt);
        banner.findChild<QPushButton*>("retryButton")->click();
        // The refusal may already have arrived when the click returns, so the text of the attempt
        // is checked only if the download is still running.
        if (manager.state().kind == ModelManager::State::Downloading)
            EXPECT_EQ(bannerText(banner), "Trying again…");
        ASSERT_TRUE(waitFor([&] { return manager.state().kind == ModelManager::State::Failed; }));
        EXPECT_EQ(bannerText(banner), QString("Attempt %1 failed: %2").arg(attempt).arg(manager.state().failure));
    }
}

// Focus goes back where the user pressed the button from: to the row's
// button, after the keyboard pressed it; the window's other control keeps
// it after a click.
TEST(ModelBanner, AFailedTryLeavesTheKeyboardWhereTheUserWas)
{
    QTemporaryDir folder;
    ModelManager manager(ShellTest::closedSource(), folder.path());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* banner = new ModelBanner(manager, &window);
    auto* elsewhere = new QLineEdit(&window);
    layout->addWidget(banner);
    layout->addWidget(elsewhere);
    window.show();
    window.activateWindow();
    // Qt gives keyboard focus only within the active window, so without this wait focusWidget()
    // could be null and the checks would say nothing about the banner.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    waitUntilSettled(manager);

    // The cases run in this order on one manager: the first one's failure brings up the retry
    // button that the next two press.
    const struct {
        const char* name;
        const char* button;
        bool keyboard;
    } cases[] = {
        { "Download model by keyboard", "downloadButton", true },
        { "Try again by keyboard", "retryButton", true },
        { "Try again clicked", "retryButton", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* button = banner->findChild<QPushButton*>(c.button);
        ASSERT_TRUE(button->isVisible());
        if (c.keyboard) {
            // Space presses the button that has focus, so the focus is in the row when the try
            // begins.
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, Qt::Key_Space);
        } else {
            // Puts the focus in the line edit first, so that the check below can tell whether the
            // click or the failure took it away.
            elsewhere->setFocus(Qt::OtherFocusReason);
            QTest::mouseClick(button, Qt::LeftButton);
        }
        ASSERT_TRUE(waitFor([&] { return manager.state().kind == ModelManager::State::Failed; }));
        // Gives the event loop a moment after the failure, so that a focus change which comes late
        // is seen too.
        QTest::qWait(20);
        // After the download case too the retry button is expected, since the failed row no longer
        // shows the button that was pressed. The cast gives both branches of the conditional a
        // common type.
        QWidget* expected
            = c.keyboard ? static_cast<QWidget*>(banner->findChild<QPushButton*>("retryButton")) : elsewhere;
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }
}

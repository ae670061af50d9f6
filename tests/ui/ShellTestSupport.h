#pragma once

// Small fixtures shared by the window tests: photos made on the spot, a
// loopback address where nothing listens, a file chooser that answers itself.

#include "TestNetworks.h"
#include "editor/KestroModel.h"
#include "editor/MaskStore.h"
#include "platform/FileChooser.h"
#include "platform/Translations.h"
#include "provisioning/LamaSource.h"
#include "provisioning/ModelManager.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QHostAddress>
#include <QImage>
#include <QLocale>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Readable failure output for Qt strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace ShellTest {

inline QImage photo(int width, int height, QColor colour = QColor(200, 120, 40))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

inline QByteArray pngBytes(int width, int height, QColor colour = QColor(200, 120, 40))
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    photo(width, height, colour).save(&buffer, "PNG");
    return bytes;
}

inline QString writePng(const QString& folder, const QString& name, int width, int height)
{
    const QString path = QDir(folder).filePath(name);
    photo(width, height).save(path, "PNG");
    return path;
}

// A download from here fails at once: the port was free a moment ago.
inline LamaSource closedSource()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return { QUrl(QStringLiteral("http://127.0.0.1:%1/LaMa.pt").arg(port)), QByteArray(64, '0') };
}

[[nodiscard]] inline bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000)
{
    return QTest::qWaitFor(condition, milliseconds);
}

// Answers the open and save questions with fixed paths and records them.
class AnsweringChooser : public FileChooser {
public:
    std::optional<QString> openAnswer;
    std::optional<QString> saveAnswer;
    int openQuestions = 0;
    QStringList proposedNames;

    std::optional<QString> chooseImageToOpen() override
    {
        ++openQuestions;
        return openAnswer;
    }
    // Runs while the save dialog is open, before it answers.
    std::function<void()> whileSaveIsAsked;

    std::optional<QString> choosePNGDestination(const QString& proposedName) override
    {
        proposedNames << proposedName;
        if (whileSaveIsAsked)
            whileSaveIsAsked();
        return saveAnswer;
    }
};

// The situations the enabling rules are stated for.
enum class Situation { NoPhoto, OneStroke, Undone, Edited, Busy };

inline const char* name(Situation situation)
{
    switch (situation) {
    case Situation::NoPhoto:
        return "NoPhoto";
    case Situation::OneStroke:
        return "OneStroke";
    case Situation::Undone:
        return "Undone";
    case Situation::Edited:
        return "Edited";
    case Situation::Busy:
        return "Busy";
    }
    return "";
}

// A model in a temporary data folder whose installed network paints the
// whole picture one colour, so an erase really changes the photo.
struct ReadyModel {
    QTemporaryDir folder;
    std::unique_ptr<KestroModel> model;

    ReadyModel()
    {
        TestNetworks::constantColour(folder.path(), 0.2, 0.6, 0.3, QStringLiteral("LaMa.pt"));
        model = std::make_unique<KestroModel>(closedSource(), folder.path());
        // A failure here fails the test that made the model.
        EXPECT_TRUE(waitFor([this] { return model->lama().state().kind == ModelManager::State::Ready; }))
            << "the network did not load: " << model->lama().state().failure.toStdString();
    }
    ~ReadyModel()
    {
        // An erase still running finishes before its model goes.
        EXPECT_TRUE(waitFor([this] { return !model || !model->isBusy(); })) << "the erase did not finish";
    }
};

inline void openPhoto(KestroModel& model, int width = 64, int height = 48)
{
    model.loadData(pngBytes(width, height));
    ASSERT_TRUE(waitFor([&] {
        return model.current() && model.current()->width == width && model.current()->height == height;
    })) << "the photo did not open";
}

inline void paintStroke(KestroModel& model)
{
    ASSERT_TRUE(model.beginStroke());
    model.mask()->stamp(QPointF(20, 20), 8, model.feather());
}

// Fails the test when the model does not get there; callers that go on
// check with ASSERT_NO_FATAL_FAILURE.
inline void bringTo(Situation situation, KestroModel& model)
{
    if (situation == Situation::NoPhoto)
        return;
    ASSERT_NO_FATAL_FAILURE(openPhoto(model));
    ASSERT_NO_FATAL_FAILURE(paintStroke(model));
    if (situation == Situation::Undone)
        model.undo();
    if (situation == Situation::Edited || situation == Situation::Busy) {
        model.erase();
        ASSERT_TRUE(model.isBusy()) << model.message().value_or(QString()).toStdString();
    }
    if (situation == Situation::Edited) {
        ASSERT_TRUE(waitFor([&] { return !model.isBusy(); })) << "the erase did not finish";
        ASSERT_EQ(model.passes(), 1) << model.message().value_or(QString()).toStdString();
    }
}

// The window in German, as a user whose desktop language is German sees it:
// its sentences run longest.
class German : public ::testing::Test {
protected:
    void SetUp() override
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        Translations::install(QLocale());
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Translations::install(QLocale());
    }
};

} // namespace ShellTest

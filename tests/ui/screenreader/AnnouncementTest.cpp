// What a screen reader hears while the window is used. Qt hands accessibility
// events on only while a screen reader's bus is there, so this program runs
// through the `session` script beside it: an X display, a session bus with
// the accessibility bus, and Qt's AT-SPI bridge switched on. The events are
// checked twice: as Qt hands them to its bridge, and as they arrive on the
// bus, heard by the `listen.py` beside it.

#include "CanvasView.h"
#include "ContentView.h"
#include "ElidedLabel.h"
#include "KestroApp.h"
#include "QuestionAnswer.h"
#include "ShellTestSupport.h"
#include "provisioning/ModelManager.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

using namespace ShellTest;

namespace {

struct Announcement {
    QAccessible::Event type;
    QPointer<QObject> object;
    // As the screen reader reads it when the event comes.
    QString name;
};

void PrintTo(const Announcement& heard, std::ostream* out)
{
    *out << (heard.type == QAccessible::Alert ? "alert " : "name ")
         << (heard.object ? heard.object->objectName().toStdString() : "(gone)") << ' ' << heard.name.toStdString();
}

// The name changes and alerts Qt hands to the platform's screen-reader
// bridge while it lives, in their order.
class Announcements {
public:
    Announcements() { s_previous = QAccessible::installUpdateHandler(&Announcements::hear); }
    ~Announcements() { QAccessible::installUpdateHandler(s_previous); }

    // Those about `object` (an object name) since the last call; all others
    // of that time are forgotten.
    std::vector<Announcement> takeAbout(const QString& object)
    {
        std::vector<Announcement> about;
        for (const Announcement& heard : s_heard)
            if (heard.object && heard.object->objectName() == object)
                about.push_back(heard);
        s_heard.clear();
        return about;
    }
    void forget()
    {
        s_heard.clear();
        s_values.clear();
        s_shown.clear();
    }

    // How often Qt handed on that `object` (an object name) shows, since forget().
    static int shows(const QString& object) { return int(std::count(s_shown.begin(), s_shown.end(), object)); }

    // The value texts of slider moves, as "name: value", since forget().
    static const std::vector<QString>& values() { return s_values; }

    [[nodiscard]] static bool waitToHear(QAccessible::Event type, const QString& object, const QString& name)
    {
        return waitFor([&] {
            for (const Announcement& heard : s_heard)
                if (heard.type == type && heard.object && heard.object->objectName() == object && heard.name == name)
                    return true;
            return false;
        });
    }

private:
    static void hear(QAccessibleEvent* event)
    {
        if (event->type() == QAccessible::NameChanged || event->type() == QAccessible::Alert) {
            QAccessibleInterface* interface = event->accessibleInterface();
            s_heard.push_back({ event->type(), event->object(),
                interface && interface->isValid() ? interface->text(QAccessible::Name) : QString() });
        }
        if (event->type() == QAccessible::ObjectShow && event->object())
            s_shown.push_back(event->object()->objectName());
        if (event->type() == QAccessible::ValueChanged)
            if (QAccessibleInterface* interface = event->accessibleInterface(); interface && interface->isValid())
                s_values.push_back(interface->text(QAccessible::Name) + ": " + interface->text(QAccessible::Value));
        // Qt calls a handler instead of the bridge: handed on, the event
        // reaches the bus as well.
        if (s_previous) {
            s_previous(event);
            return;
        }
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::updateAccessibility(event);
        QAccessible::installUpdateHandler(&Announcements::hear);
    }

    static inline std::vector<Announcement> s_heard;
    static inline std::vector<QString> s_values;
    static inline std::vector<QString> s_shown;
    static inline QAccessible::UpdateHandler s_previous = nullptr;
};

// One event as it arrived on the accessibility bus.
struct Heard {
    QString type;
    QString role;
    int detail = 0;
    QString name;
};

void PrintTo(const Heard& heard, std::ostream* out)
{
    *out << heard.type.toStdString() << ' ' << heard.role.toStdString() << ' ' << heard.detail << " \""
         << heard.name.toStdString() << '"';
}

// A screen reader's ear on the bus: the events this program sends that a
// screen reader can present without the keyboard on their object.
class BusListener {
public:
    // Of the process `pid`, this one unless told.
    explicit BusListener(qint64 pid = QCoreApplication::applicationPid())
    {
        m_process.setProgram(QStringLiteral(KESTRO_BUS_LISTENER));
        m_process.setArguments({ QString::number(pid) });
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start();
        m_listening = waitFor([this] { return m_ready; }, 20000);
    }
    ~BusListener()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool isListening() const { return m_listening; }

    // A showing notification named `name`: what a screen reader presents at once.
    [[nodiscard]] bool waitForNotification(const QString& name, int milliseconds = 10000)
    {
        return waitFor([&] { return heardNotification(name); }, milliseconds);
    }
    bool heardNotification(const QString& name) const { return notifications(name) > 0; }
    int notifications(const QString& name) const
    {
        return int(std::count_if(m_heard.begin(), m_heard.end(), [&](const Heard& heard) {
            return heard.type == "object:state-changed:showing" && heard.role == "notification" && heard.detail == 1
                && heard.name == name;
        }));
    }
    std::vector<Heard> heard() const { return m_heard; }
    void forget() { m_heard.clear(); }

private:
    void read()
    {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line == "listening") {
                m_ready = true;
                continue;
            }
            const QStringList fields = line.split(QLatin1Char('\t'));
            if (fields.size() == 4)
                m_heard.push_back({ fields[0], fields[1], fields[2].toInt(), fields[3] });
        }
    }

    QProcess m_process;
    bool m_ready = false;
    bool m_listening = false;
    std::vector<Heard> m_heard;
};

bool operator==(const Announcement& a, const Announcement& b)
{
    return a.type == b.type && a.object == b.object && a.name == b.name;
}

// The editor over a ready model, shown as the user has it, with
// accessibility on as it is while a screen reader runs.
struct ReadEditor {
    ReadyModel ready;
    KestroModel& model = *ready.model;
    KestroApp app { std::move(ready.model) };
    AnsweringChooser chooser;
    QTemporaryDir folder;
    Announcements announcements;
    BusListener bus;

    ReadEditor()
    {
        ready.model = nullptr;
        app.setDialogs(&chooser);
        app.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
        // Qt's bridge turns accessibility on once it has reached the bus.
        EXPECT_TRUE(waitFor([] { return QAccessible::isActive(); }));
        EXPECT_TRUE(bus.isListening()) << "the bus listener did not start";
        // The bridge sends only the events a listener asked for, and learns of
        // the listener's wishes a moment later: notices until one is heard.
        const bool heard = waitFor(
            [this, attempt = 0]() mutable {
                const QString probe = QStringLiteral("Listening %1").arg(++attempt);
                app.content().showNotice(probe);
                return bus.waitForNotification(probe, 200);
            },
            20000);
        EXPECT_TRUE(heard) << "nothing of this program reached the bus";
        announcements.forget();
        bus.forget();
    }
    ~ReadEditor()
    {
        EXPECT_TRUE(waitFor([this] { return !model.isBusy(); }));
    }

    QObject* label(const char* name) const { return app.window().findChild<ElidedLabel*>(QLatin1String(name)); }
    QPushButton* button(const char* name) const { return app.window().findChild<QPushButton*>(QLatin1String(name)); }
};

const char* const notActive
    = "accessibility never became active: run this program through tests/ui/screenreader/session";

Announcement nameOf(QObject* object, const QString& name)
{
    return { QAccessible::NameChanged, object, name };
}

Announcement alertOf(QObject* object, const QString& name)
{
    return { QAccessible::Alert, object, name };
}

} // namespace

TEST(Announcements, StatusLineSpeaksItsNewTextAndAlertsOnlyErrors)
{
    ReadEditor editor;
    ASSERT_TRUE(QAccessible::isActive()) << notActive;
    QObject* status = editor.label("statusText");
    ASSERT_NO_FATAL_FAILURE(openPhoto(editor.model));
    editor.announcements.forget();

    paintStroke(editor.model);
    editor.model.erase();
    ASSERT_TRUE(Announcements::waitToHear(QAccessible::NameChanged, "statusText", "1 erase pass"));
    ASSERT_TRUE(waitFor([&] { return !editor.model.isBusy(); }));
    EXPECT_EQ(editor.announcements.takeAbout("statusText"), std::vector({ nameOf(status, "1 erase pass") }));
    EXPECT_TRUE(editor.bus.waitForNotification("1 erase pass")) << testing::PrintToString(editor.bus.heard());

    QTemporaryDir empty;
    editor.model.load(empty.filePath("missing.jpg"));
    ASSERT_TRUE(waitFor([&] { return editor.model.message().has_value(); }));
    const QString error = *editor.model.message();
    EXPECT_EQ(
        editor.announcements.takeAbout("statusText"), std::vector({ nameOf(status, error), alertOf(status, error) }))
        << "the error is spoken at once, as an alert";
    EXPECT_TRUE(editor.bus.waitForNotification(error)) << testing::PrintToString(editor.bus.heard());

    // A notice after an error is news, not a second error.
    editor.chooser.saveAnswer = QDir(editor.folder.path()).filePath("out.png");
    editor.model.savePNG();
    ASSERT_TRUE(Announcements::waitToHear(QAccessible::NameChanged, "statusText", "Saved out.png."));
    EXPECT_EQ(editor.announcements.takeAbout("statusText"), std::vector({ nameOf(status, "Saved out.png.") }));
    EXPECT_TRUE(editor.bus.waitForNotification("Saved out.png.")) << testing::PrintToString(editor.bus.heard());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), "Saved out.png.");
}

TEST(Announcements, BannerSpeaksEachStateAndAlertsItsFailures)
{
    ReadEditor editor;
    ASSERT_TRUE(QAccessible::isActive()) << notActive;
    QObject* banner = editor.label("bannerText");
    const QString needed = "Erasing needs the LaMa inpainting model (downloaded once, then works offline).";
    const QString starting = "Downloading model… 0%";

    QuestionAnswer remove;
    remove.answerNextWith("Delete");
    editor.button("deleteButton")->click();
    ASSERT_EQ(editor.model.lama().state().kind, ModelManager::State::NotDownloaded);
    EXPECT_EQ(editor.announcements.takeAbout("bannerText"), std::vector({ nameOf(banner, needed) }));
    EXPECT_TRUE(editor.bus.waitForNotification(needed)) << testing::PrintToString(editor.bus.heard());

    // The download fails at once: nothing listens at the source. A try
    // again says so, and its failure is new text.
    const struct {
        const char* button;
        QString starting;
        QString failurePrefix;
    } tries[] = {
        { "downloadButton", starting, "" },
        { "retryButton", "Trying again…", "Attempt 2 failed: " },
        { "retryButton", "Trying again…", "Attempt 3 failed: " },
    };
    for (const auto& attempt : tries) {
        SCOPED_TRACE(attempt.failurePrefix.toStdString());
        editor.button(attempt.button)->click();
        ASSERT_TRUE(waitFor([&] { return editor.model.lama().state().kind == ModelManager::State::Failed; }));
        const QString failure = attempt.failurePrefix + editor.model.lama().state().failure;
        ASSERT_TRUE(Announcements::waitToHear(QAccessible::Alert, "bannerText", failure));
        EXPECT_EQ(editor.announcements.takeAbout("bannerText"),
            std::vector({ nameOf(banner, attempt.starting), nameOf(banner, failure), alertOf(banner, failure) }));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(banner)->text(QAccessible::Name), failure);
        // The listener asks for the name when the event arrives, when the
        // quick failure has already replaced the download's first text.
        EXPECT_TRUE(editor.bus.waitForNotification(failure)) << testing::PrintToString(editor.bus.heard());
        editor.bus.forget();
    }
}

// Until the bridge has heard of the listener, it sends the listener nothing:
// notices in a window of their own until one arrives.
bool busHearsThisProgram(BusListener& bus)
{
    ElidedLabel probe;
    probe.setObjectName(QStringLiteral("probe"));
    probe.setAnnounces(true);
    probe.show();
    return waitFor(
        [&, attempt = 0]() mutable {
            const QString text = QStringLiteral("Probe %1").arg(++attempt);
            probe.setText(text);
            probe.announce();
            return bus.waitForNotification(text, 200);
        },
        20000);
}

// What a launch shows, in a process of its own that this program starts
// (below): a window whose model has no network. It lives until it is ended.
TEST(Launch, ShowsTheWindowWithoutANetwork)
{
    if (!qEnvironmentVariableIsSet("KESTRO_LAUNCH_WINDOW"))
        GTEST_SKIP() << "the window of TheBannerSaysItsFirstStateOnceWhenTheWindowAppears, run by it";
    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    app.show();
    QTest::qWait(120000);
}

// At a launch the screen reader's bridge connects only once the window is
// on the screen; what the banner says then is heard when it connects. A
// bridge that is there first hears it as the window shows. Either way once.
TEST(Announcements, TheBannerSaysItsFirstStateOnceWhenTheWindowAppears)
{
    const QString needed = "Erasing needs the LaMa inpainting model (downloaded once, then works offline).";
    {
        SCOPED_TRACE("a launch");
        // The launch waits for the listener, as a screen reader runs before
        // the program starts; `exec` keeps the process (and its id).
        QProcess launch;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("KESTRO_LAUNCH_WINDOW"), QStringLiteral("1"));
        launch.setProcessEnvironment(environment);
        launch.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        launch.start(QStringLiteral("/bin/sh"),
            { QStringLiteral("-c"), QStringLiteral("read go && exec \"$0\" --gtest_filter=Launch.* >/dev/null"),
                QCoreApplication::applicationFilePath() });
        ASSERT_TRUE(launch.waitForStarted());
        BusListener bus(launch.processId());
        ASSERT_TRUE(bus.isListening()) << "the bus listener did not start";
        launch.write("go\n");
        EXPECT_TRUE(bus.waitForNotification(needed, 30000)) << testing::PrintToString(bus.heard());
        // Time for a second one to arrive, which must not.
        QTest::qWait(1500);
        EXPECT_EQ(bus.notifications(needed), 1) << testing::PrintToString(bus.heard());
        launch.kill();
        launch.waitForFinished();
    }

    SCOPED_TRACE("a window of a program that runs already");
    Announcements announcements;
    BusListener bus;
    ASSERT_TRUE(bus.isListening()) << "the bus listener did not start";
    ASSERT_TRUE(waitFor([] { return QAccessible::isActive(); })) << notActive;
    ASSERT_TRUE(busHearsThisProgram(bus)) << "nothing of this program reached the bus";
    QTemporaryDir folder;
    KestroApp app(std::make_unique<KestroModel>(closedSource(), folder.path()));
    ASSERT_EQ(app.model().lama().state().kind, ModelManager::State::NotDownloaded);
    announcements.forget();
    bus.forget();
    app.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    EXPECT_TRUE(bus.waitForNotification(needed)) << testing::PrintToString(bus.heard());
    QTest::qWait(1000);
    EXPECT_EQ(bus.notifications(needed), 1) << testing::PrintToString(bus.heard());
    EXPECT_EQ(Announcements::shows("bannerText"), 1);

    // Shown again, the window shows the banner again and adds nothing of its own.
    announcements.forget();
    app.window().hide();
    app.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    QTest::qWait(200);
    EXPECT_EQ(Announcements::shows("bannerText"), 1);
}

namespace {

// One object of the window as a screen reader finds it on the bus.
struct Found {
    QString role;
    QString name;
    QString description;
    QString value;
};

void PrintTo(const Found& found, std::ostream* out)
{
    *out << found.role.toStdString() << " \"" << found.name.toStdString() << "\" \"" << found.description.toStdString()
         << "\" " << found.value.toStdString();
}

// What a screen reader finds of this program on the bus. The listener asks
// this program while it runs, so the event loop turns meanwhile.
std::vector<Found> treeOnTheBus()
{
    QProcess dump;
    dump.start(QStringLiteral(KESTRO_BUS_LISTENER),
        { QStringLiteral("--tree"), QString::number(QCoreApplication::applicationPid()) });
    EXPECT_TRUE(waitFor([&] { return dump.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    std::vector<Found> found;
    for (const QByteArray& line : dump.readAllStandardOutput().split('\n')) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() == 4)
            found.push_back({ fields[0], fields[1], fields[2], fields[3] });
    }
    return found;
}

std::optional<Found> find(const std::vector<Found>& found, const QString& role, const QString& name)
{
    for (const Found& one : found)
        if (one.role == role && one.name == name)
            return one;
    return std::nullopt;
}

} // namespace

TEST(Announcements, SlidersAndTheCanvasSayWhatTheyShow)
{
    ReadEditor editor;
    ASSERT_TRUE(QAccessible::isActive()) << notActive;
    ASSERT_NO_FATAL_FAILURE(openPhoto(editor.model, 640, 480));
    editor.model.setBrushSize(48);
    editor.model.setFeather(0.35);
    auto* canvas = editor.app.content().findChild<CanvasView*>("canvas");
    ASSERT_TRUE(waitFor([&] { return canvas->spokenName() != "No photo"; }));
    const QString canvasName = canvas->spokenName();
    EXPECT_TRUE(canvasName.startsWith("Photo Untitled, ") && canvasName.endsWith('%')) << canvasName.toStdString();

    const std::vector<Found> found = treeOnTheBus();
    const struct {
        QString name;
        QString role;
        QString description;
        QString value;
    } expected[] = {
        { "Brush size", "slider", "48 px", "48" },
        { "Feather", "slider", "35%", "35" },
        { canvasName, "canvas", "640 × 480 pixels. Paint over what to erase.", "" },
    };
    for (const auto& e : expected) {
        const std::optional<Found> one = find(found, e.role, e.name);
        ASSERT_TRUE(one) << e.role.toStdString() << ' ' << e.name.toStdString() << " among "
                         << testing::PrintToString(found);
        EXPECT_EQ(one->description, e.description);
        EXPECT_EQ(one->value, e.value);
    }

    // A new zoom is heard as the canvas's new name.
    editor.bus.forget();
    editor.model.zoomIn();
    ASSERT_TRUE(waitFor([&] { return canvas->spokenName() != canvasName; }));
    EXPECT_TRUE(waitFor([&] {
        for (const Heard& heard : editor.bus.heard())
            if (heard.type == "object:property-change:accessible-name" && heard.role == "canvas"
                && heard.name == canvas->spokenName())
                return true;
        return false;
    })) << testing::PrintToString(editor.bus.heard());
}

TEST(Announcements, TheCompareDividerSpeaksItsMoves)
{
    ReadEditor editor;
    ASSERT_TRUE(QAccessible::isActive()) << notActive;
    ASSERT_NO_FATAL_FAILURE(openPhoto(editor.model, 640, 480));
    editor.model.setCompare(true);
    auto* canvas = editor.app.content().findChild<CanvasView*>("canvas");
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(canvas);
    ASSERT_EQ(node->childCount(), 1);
    QAccessibleValueInterface* divider = node->child(0)->valueInterface();
    ASSERT_TRUE(divider);
    editor.announcements.forget();
    editor.bus.forget();

    // Moved as a screen reader moves a slider.
    divider->setCurrentValue(25.0);
    divider->setCurrentValue(75.0);
    divider->setCurrentValue(75.0);
    EXPECT_EQ(Announcements::values(), std::vector<QString>({ "Compare divider: 25%", "Compare divider: 75%" }));
    EXPECT_TRUE(waitFor([&] {
        for (const Heard& heard : editor.bus.heard())
            if (heard.type == "object:property-change:accessible-value" && heard.role == "slider"
                && heard.name == "Compare divider")
                return true;
        return false;
    })) << testing::PrintToString(editor.bus.heard());
}

// What a screen reader hears while the window is used. Qt hands accessibility
// events on only while a screen reader's bus is there, so this program runs
// through the `session` script beside it: an X display, a session bus with
// the accessibility bus, and Qt's AT-SPI bridge switched on.

#include "ContentView.h"
#include "ElidedLabel.h"
#include "KestroApp.h"
#include "QuestionAnswer.h"
#include "ShellTestSupport.h"
#include "provisioning/ModelManager.h"

#include <QAccessible>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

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
    void forget() { s_heard.clear(); }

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
        if (event->type() != QAccessible::NameChanged && event->type() != QAccessible::Alert)
            return;
        QAccessibleInterface* interface = event->accessibleInterface();
        s_heard.push_back({ event->type(), event->object(),
            interface && interface->isValid() ? interface->text(QAccessible::Name) : QString() });
    }

    static inline std::vector<Announcement> s_heard;
    static inline QAccessible::UpdateHandler s_previous = nullptr;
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

    ReadEditor()
    {
        ready.model = nullptr;
        app.setDialogs(&chooser);
        app.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
        // Qt's bridge turns accessibility on once it has reached the bus.
        EXPECT_TRUE(waitFor([] { return QAccessible::isActive(); }));
        announcements.forget();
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

    QTemporaryDir empty;
    editor.model.load(empty.filePath("missing.jpg"));
    ASSERT_TRUE(waitFor([&] { return editor.model.message().has_value(); }));
    const QString error = *editor.model.message();
    EXPECT_EQ(
        editor.announcements.takeAbout("statusText"), std::vector({ nameOf(status, error), alertOf(status, error) }))
        << "the error is spoken at once, as an alert";

    // A notice after an error is news, not a second error.
    editor.chooser.saveAnswer = QDir(editor.folder.path()).filePath("out.png");
    editor.model.savePNG();
    ASSERT_TRUE(Announcements::waitToHear(QAccessible::NameChanged, "statusText", "Saved out.png."));
    EXPECT_EQ(editor.announcements.takeAbout("statusText"), std::vector({ nameOf(status, "Saved out.png.") }));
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

    // The download fails at once: nothing listens at the source.
    for (const char* button : { "downloadButton", "retryButton" }) {
        SCOPED_TRACE(button);
        editor.button(button)->click();
        ASSERT_TRUE(waitFor([&] { return editor.model.lama().state().kind == ModelManager::State::Failed; }));
        const QString failure = editor.model.lama().state().failure;
        ASSERT_TRUE(Announcements::waitToHear(QAccessible::Alert, "bannerText", failure));
        EXPECT_EQ(editor.announcements.takeAbout("bannerText"),
            std::vector({ nameOf(banner, starting), nameOf(banner, failure), alertOf(banner, failure) }));
        EXPECT_EQ(QAccessible::queryAccessibleInterface(banner)->text(QAccessible::Name), failure);
    }
}

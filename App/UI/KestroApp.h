#pragma once

#include "platform/FileChooser.h"

#include <QObject>
#include <QRect>
#include <QStringList>

#include <memory>
#include <optional>

class ContentView;
class DialogFileChooser;
class KestroModel;
class MenuActions;
class PhotoDocument;
class QLockFile;
class QMainWindow;

// The application: its one editor model, the window titled after the open
// photo with the content view, its toolbar and the menus (MenuActions).
// Between runs it keeps the window's place, the brush, the dialogs' folders
// and the recent photos in the user's settings, and it asks before edits
// that were not saved are lost.
//
// It answers the model's file questions itself, so that every way of opening
// another photo first asks about the unsaved one.
class KestroApp : public QObject, public FileChooser {
    Q_OBJECT

public:
    static constexpr int maxRecentPhotos = 10;

    // The model fetches and keeps its network in the standard places.
    KestroApp();
    // For tests: a model of the caller's making.
    explicit KestroApp(std::unique_ptr<KestroModel> model);
    ~KestroApp() override;

    KestroModel& model() const { return *m_model; }
    QMainWindow& window() const { return *m_window; }
    ContentView& content() const { return *m_content; }
    const PhotoDocument& document() const { return *m_document; }
    // For tests: the open and save dialogs' answers come from `dialogs`;
    // nullptr restores the desktop's dialogs.
    void setDialogs(FileChooser* dialogs);

    void show();
    // Opens a photo named on the command line (a path or a file URL) exactly
    // as a dropped file is opened.
    void openArgument(const QString& argument);
    // Opens the photo at `path` once the open one may be set aside.
    void openPath(const QString& path);
    // Most recent first, at most maxRecentPhotos.
    QStringList recentPhotos() const { return m_recentPhotos; }

    // The model's questions, asked through the dialogs.
    std::optional<QString> chooseImageToOpen() override;
    std::optional<QString> choosePNGDestination(const QString& proposedName) override;
    std::optional<QString> chooseExportDestination(const QString& proposedName) override;
    std::optional<QString> chooseRecipeDestination(const QString& proposedName) override;
    std::optional<PhotosToApply> choosePhotosToApply() override;
    bool askToScalePasses(const QStringList& photos) override;
    bool askToReplaceOutputs(const QStringList& outputs) override;
    bool askToReplayWithOtherNetwork() override;
    std::optional<QString> chooseMaskToLoad() override;
    std::optional<QString> chooseMaskDestination(const QString& proposedName) override;

    // Where the window opens when no place was kept: on the screen's
    // `available` area, at least `minimum` large.
    static QRect firstStartGeometry(const QRect& available, const QSize& minimum);
    // The `minimum` of the first start: the window's own, widened for the
    // whole toolbar and room for the status line.
    QSize firstStartMinimum() const;

    // Moves the window off the place of the others open, using lock files
    // in `folder`.
    void offsetFromOpenWindows(const QString& folder);

    // What comes after the open photo is set aside, for the question.
    enum class Next { OpeningAnother, Closing };
    // Asks before a quit throws a running erase away.
    bool mayQuitDuringErase();
    // True when the open photo may go: it has no unsaved edits, or the user
    // saved them or chose to discard them. Never while an erase runs, for
    // another photo: that one would be ignored.
    bool maySetAsidePhoto(Next next = Next::OpeningAnother);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateTitle();

    void restoreSettings();
    void saveSettings() const;
    void placeOnFirstStart();
    void addRecentPhoto(const QString& path);
    void fillRecentMenu();
    void clearRecentPhotos();

    // Declared first so it outlives the window that shows it.
    std::unique_ptr<KestroModel> m_model;
    std::unique_ptr<DialogFileChooser> m_chooser;
    FileChooser* m_dialogs = nullptr;
    std::unique_ptr<QMainWindow> m_window;
    ContentView* m_content = nullptr;
    PhotoDocument* m_document = nullptr;
    QStringList m_recentPhotos;

    MenuActions* m_menus = nullptr;
    // No place was kept, so the window took one of its own.
    bool m_placedOnFirstStart = false;
    // Held while the window is open, so the next window sees it.
    std::unique_ptr<QLockFile> m_windowSlot;
    static constexpr int maxWindowSlots = 16;
};

#pragma once

#include "ToolbarActions.h"

#include <QWidget>

#include <functional>
#include <optional>

class BottomBar;
class BusyPanel;
class CanvasView;
class DropOutline;
class KestroModel;
class ModelBanner;
class QMimeData;

// The content of the one window: the model banner, the canvas area with its
// placeholder, busy panel and drop outline, and the bottom bar with the brush
// and feather sliders, "Clear mask" and the status text (BottomBar); plus the
// window's toolbar (ToolbarActions). It keeps no editing state: it rebuilds
// itself from the model on every change and calls the model's operations.
class ContentView : public QWidget {
    Q_OBJECT

public:
    explicit ContentView(KestroModel& model, QWidget* parent = nullptr);

    // The window's toolbar; the window adopts it. Its actions belong to this view.
    QToolBar* toolbar() const { return m_toolbarActions->toolbar(); }
    ModelBanner* banner() const { return m_banner; }
    bool dropTargeted() const { return m_dropTargeted; }

    // "3,072 × 2,048", and "(photo 6,000 × 4,000)" after it while the
    // working copy is smaller than the photo.
    static QString sizeText(qint64 width, qint64 height, qint64 photoWidth, qint64 photoHeight);
    // "Exporting… pass 2 of 5" and the others of an export's steps.
    static QString exportText(int phase, int pass, int passes, bool cancelling);

    // Zooms so one photo pixel covers one screen pixel; nothing without a photo.
    void showActualSize();

    // Puts the current photo on the clipboard; nothing without one.
    void copyToClipboard();
    // Opens the photo on the clipboard as a drop would; without one the model
    // says it could not read it.
    void pasteFromClipboard();
    // The model's undo and redo, and a word in the status line on what they did.
    void undo();
    void redo();
    // Whether the clipboard holds something Paste opens as a photo.
    static bool clipboardHoldsPhoto();
    // Takes a dropped photo: the first item only, a local file by its path,
    // else the bytes of its first image format. The model gets it by a queued
    // call. False when there is nothing to take.
    bool handleDrop(const QMimeData& data);

    // Asked before a dropped or pasted photo goes to the model, with its
    // path (none for image data); false keeps the open photo.
    using PhotoGate = std::function<bool(const std::optional<QString>& path)>;
    void setPhotoGate(PhotoGate gate) { m_photoGate = std::move(gate); }

    // A passing word in the status line ("Saved photo.png."), shown until the
    // model says something new or another photo opens.
    void showNotice(const QString& notice);
    // The open photo's name, as the window's title has it.
    void setPhotoName(const QString& name);
    QString shownStatus() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* createCanvasArea();
    QWidget* createPlaceholder();
    void refresh();
    void setDropTargeted(bool targeted);
    // `focus` is one of this view's controls that can no longer take keys,
    // while the canvas can.
    bool isOutOfReach(const QWidget* focus) const;
    static bool isAcceptable(const QMimeData& data);

    KestroModel& m_model;
    ToolbarActions* m_toolbarActions = nullptr;
    ModelBanner* m_banner = nullptr;
    QWidget* m_canvasArea = nullptr;
    CanvasView* m_canvas = nullptr;
    // The photo last shown, to give the canvas the keyboard when another opens.
    QByteArray m_shownPhoto;
    QWidget* m_placeholder = nullptr;
    BusyPanel* m_busyPanel = nullptr;
    // An export showed on the panel at the last refresh.
    bool m_exportShown = false;
    DropOutline* m_dropOutline = nullptr;
    BottomBar* m_bottomBar = nullptr;
    bool m_dropTargeted = false;
    PhotoGate m_photoGate;
};

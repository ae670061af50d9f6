#pragma once

#include <QString>

class CanvasView;
class QAccessibleInterface;

// The canvas as screen readers find it: named after the photo and its zoom,
// with the comparison's divider inside as a slider while comparing. The canvas
// keeps one and tells it what changed; the interfaces Qt asks for are made in
// CanvasAccessibility.cpp.
class CanvasAccessibility {
public:
    // Has Qt answer for every CanvasView with the canvas interface.
    explicit CanvasAccessibility(CanvasView& canvas);
    ~CanvasAccessibility();
    CanvasAccessibility(const CanvasAccessibility&) = delete;
    CanvasAccessibility& operator=(const CanvasAccessibility&) = delete;

    void setPhotoName(const QString& name);
    // `percent` is how large the photo shows, 0 without a photo.
    QString spokenName(int percent) const;
    // Tells screen readers when the name changed since they last heard it.
    void refreshName(int percent);

    // The divider's interface, made and registered on first use.
    QAccessibleInterface* divider() const;
    // Tells screen readers where the divider went.
    void dividerMoved(double percent);

private:
    CanvasView& m_canvas;
    QString m_photoName;
    // What the name screen readers last heard said, to tell them when it
    // changes; -1 before the first.
    int m_spokenPercent = -1;
    QString m_spokenPhotoName;
    mutable QAccessibleInterface* m_divider = nullptr;
};

#pragma once

#include <QKeySequence>
#include <QList>
#include <QString>

// The keys of the window's commands, in one place so menus and toolbar
// tooltips never disagree. A command with a standard key answers to the
// program's documented key first and to every key the desktop binds to it.
namespace Shortcuts {

QList<QKeySequence> open();
QList<QKeySequence> savePNG();
QList<QKeySequence> exportPhoto();
QList<QKeySequence> quit();
QList<QKeySequence> undo();
QList<QKeySequence> redo();
QList<QKeySequence> copy();
QList<QKeySequence> paste();
QList<QKeySequence> erase();
QList<QKeySequence> clearMask();
QList<QKeySequence> compare();
QList<QKeySequence> zoomIn();
QList<QKeySequence> zoomOut();
QList<QKeySequence> fit();
QList<QKeySequence> actualSize();
QList<QKeySequence> fullScreen();
QList<QKeySequence> keyboardShortcuts();

// "Undo (Ctrl+Z)": a tooltip that shows the first key as the desktop writes it.
QString withKey(const QString& help, const QList<QKeySequence>& keys);

} // namespace Shortcuts

#include "Shortcuts.h"

namespace {

// `preferred`, the keys the program documents (the first one is shown in
// menus and tooltips), followed by whatever else the desktop binds to `key`.
QList<QKeySequence> standard(QKeySequence::StandardKey key, const QList<QKeySequence>& preferred)
{
    QList<QKeySequence> keys = preferred;
    for (const QKeySequence& sequence : QKeySequence::keyBindings(key))
        if (!keys.contains(sequence))
            keys << sequence;
    return keys;
}

} // namespace

namespace Shortcuts {

QList<QKeySequence> open()
{
    return standard(QKeySequence::Open, { Qt::CTRL | Qt::Key_O });
}

QList<QKeySequence> savePNG()
{
    // The one way to save, so it takes the plain save key.
    return standard(QKeySequence::Save, { Qt::CTRL | Qt::Key_S });
}

QList<QKeySequence> exportPhoto()
{
    return { Qt::CTRL | Qt::SHIFT | Qt::Key_E };
}

QList<QKeySequence> quit()
{
    return standard(QKeySequence::Quit, { Qt::CTRL | Qt::Key_Q });
}

QList<QKeySequence> undo()
{
    return standard(QKeySequence::Undo, { Qt::CTRL | Qt::Key_Z });
}

QList<QKeySequence> redo()
{
    return standard(QKeySequence::Redo, { Qt::CTRL | Qt::SHIFT | Qt::Key_Z, Qt::CTRL | Qt::Key_Y });
}

QList<QKeySequence> copy()
{
    return standard(QKeySequence::Copy, { Qt::CTRL | Qt::Key_C });
}

QList<QKeySequence> paste()
{
    return standard(QKeySequence::Paste, { Qt::CTRL | Qt::Key_V });
}

QList<QKeySequence> erase()
{
    // Return on the main keyboard and Enter on the keypad.
    return { Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter };
}

QList<QKeySequence> clearMask()
{
    return { Qt::CTRL | Qt::Key_Backspace };
}

QList<QKeySequence> compare()
{
    // D for "difference"; no desktop binds Ctrl+D in an image window.
    return { Qt::CTRL | Qt::Key_D };
}

QList<QKeySequence> zoomIn()
{
    // Ctrl+= too, for keyboards where "+" needs Shift.
    return standard(QKeySequence::ZoomIn, { Qt::CTRL | Qt::Key_Plus, Qt::CTRL | Qt::Key_Equal });
}

QList<QKeySequence> zoomOut()
{
    return standard(QKeySequence::ZoomOut, { Qt::CTRL | Qt::Key_Minus });
}

QList<QKeySequence> fit()
{
    return { Qt::CTRL | Qt::Key_0 };
}

QList<QKeySequence> actualSize()
{
    return { Qt::CTRL | Qt::Key_1 };
}

QList<QKeySequence> fullScreen()
{
    return standard(QKeySequence::FullScreen, { Qt::Key_F11 });
}

QList<QKeySequence> keyboardShortcuts()
{
    return { QKeySequence(Qt::CTRL | Qt::Key_Question) };
}

QString withKey(const QString& help, const QList<QKeySequence>& keys)
{
    if (keys.isEmpty())
        return help;
    return QStringLiteral("%1 (%2)").arg(help, keys.constFirst().toString(QKeySequence::NativeText));
}

} // namespace Shortcuts

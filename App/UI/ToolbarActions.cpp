// The window's toolbar: its actions with the program's own symbols and the
// keys the menus give them, wired to the model and kept in step with it.

#include "ToolbarActions.h"

#include "Shortcuts.h"
#include "SymbolIconEngine.h"
#include "editor/KestroModel.h"

#include <QAction>
#include <QResizeEvent>

// A toolbar item: one of the program's own symbols, so the toolbar looks the
// same under every icon theme. Its help names the item's key as the menus
// have it.
struct ToolbarActions::Item {
    // Says which field receives the finished action, so one loop in the constructor can fill them
    // all.
    QAction* ToolbarActions::*action;
    const char* objectName;
    const char* label;
    const char* symbol;
    const char* help;
    // A function, not a list, so the keys are asked for each time an action is made, not stored in
    // the static table.
    QList<QKeySequence> (*keys)();
};

ToolbarActions::ToolbarActions(KestroModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    // The order of the rows is the order on the toolbar. QT_TR_NOOP only marks the texts for
    // translation. They stay untranslated here, and addAction() passes them through tr().
    static const Item items[] = {
        { &ToolbarActions::m_open, "openAction", QT_TR_NOOP("Open"), "open", QT_TR_NOOP("Open an image"),
            &Shortcuts::open },
        { &ToolbarActions::m_undo, "undoAction", QT_TR_NOOP("Undo"), "undo", QT_TR_NOOP("Undo"), &Shortcuts::undo },
        { &ToolbarActions::m_redo, "redoAction", QT_TR_NOOP("Redo"), "redo", QT_TR_NOOP("Redo"), &Shortcuts::redo },
        { &ToolbarActions::m_compare, "compareAction", QT_TR_NOOP("Compare"), "compare",
            QT_TR_NOOP("Before / after comparison"), &Shortcuts::compare },
        { &ToolbarActions::m_zoomOut, "zoomOutAction", QT_TR_NOOP("Zoom Out"), "zoom-out", QT_TR_NOOP("Zoom out"),
            &Shortcuts::zoomOut },
        { &ToolbarActions::m_fit, "fitAction", QT_TR_NOOP("Fit"), "zoom-fit", QT_TR_NOOP("Fit to window"),
            &Shortcuts::fit },
        { &ToolbarActions::m_zoomIn, "zoomInAction", QT_TR_NOOP("Zoom In"), "zoom-in", QT_TR_NOOP("Zoom in"),
            &Shortcuts::zoomIn },
        { &ToolbarActions::m_savePNG, "savePNGAction", QT_TR_NOOP("Save PNG"), "save", QT_TR_NOOP("Save as PNG"),
            &Shortcuts::savePNG },
        { &ToolbarActions::m_copy, "copyAction", QT_TR_NOOP("Copy"), "copy",
            QT_TR_NOOP("Copy the result to the clipboard"), &Shortcuts::copy },
        { &ToolbarActions::m_erase, "eraseAction", QT_TR_NOOP("Erase"), "erase", QT_TR_NOOP("Erase the masked area"),
            &Shortcuts::erase },
    };

    // Made without a parent, so the destructor has to delete it unless a window has adopted it by
    // then.
    m_toolbar = new QToolBar(tr("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("mainToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // A main window's context menu offers this action to hide the toolbar; invisible, it leaves no
    // such entry.
    m_toolbar->toggleViewAction()->setVisible(false);
    for (const Item& item : items)
        this->*item.action = addAction(item);
    // Checkable, so that triggered carries the new on or off state to setCompare.
    m_compare->setCheckable(true);
    connectActions();
    m_toolbar->installEventFilter(this);
}

bool ToolbarActions::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: while the toolbar is being destroyed, reading
    // the guarded pointer would cast an object that is a toolbar no longer.
    const QEvent::Type type = event->type();
    if (type == QEvent::Resize && watched == m_toolbar)
        fitLabels(static_cast<QResizeEvent*>(event)->size().width());
    else if ((type == QEvent::LanguageChange || type == QEvent::FontChange) && watched == m_toolbar)
        m_labelledWidth = 0;
    return QObject::eventFilter(watched, event);
}

// Compares the new width with the width the labels need. If they need 700, a toolbar 650 wide
// shows symbols alone, and one exactly 700 wide keeps its labels.
void ToolbarActions::fitLabels(int width)
{
    // Only the window's width says what fits.
    if (!m_toolbar->parentWidget())
        return;
    // With symbols alone the size hint is too small to tell whether labels would fit, so the kept
    // width is used then, unless it was reset to zero.
    if (m_toolbar->toolButtonStyle() == Qt::ToolButtonTextUnderIcon || m_labelledWidth == 0) {
        const Qt::ToolButtonStyle shown = m_toolbar->toolButtonStyle();
        // The size hint follows the current style, so the labels are switched on for the
        // measurement and the shown style is put back after it.
        m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        m_labelledWidth = m_toolbar->sizeHint().width();
        m_toolbar->setToolButtonStyle(shown);
    }
    const Qt::ToolButtonStyle style = width < m_labelledWidth ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextUnderIcon;
    if (style != m_toolbar->toolButtonStyle())
        m_toolbar->setToolButtonStyle(style);
}

// The guarded pointer is null if the window has already destroyed the toolbar, and a toolbar with
// a parent is left to that parent. Only one nobody adopted is deleted here.
ToolbarActions::~ToolbarActions()
{
    if (m_toolbar && !m_toolbar->parent())
        delete m_toolbar;
}

// The empty theme name always selects the program's own symbol. The key appears only in the
// tooltip; no shortcut is set on the action here.
QAction* ToolbarActions::addAction(const Item& item)
{
    auto* action = new QAction(SymbolIconEngine::icon(QString(), QLatin1String(item.symbol)), tr(item.label), this);
    action->setObjectName(QLatin1String(item.objectName));
    m_toolbar->addAction(action);
    action->setToolTip(Shortcuts::withKey(tr(item.help), item.keys()));
    return action;
}

// Runs after the loop has filled the action fields, which are null before it.
void ToolbarActions::connectActions()
{
    connect(m_open, &QAction::triggered, &m_model, &KestroModel::openPanel);
    connect(m_undo, &QAction::triggered, this, &ToolbarActions::undoRequested);
    connect(m_redo, &QAction::triggered, this, &ToolbarActions::redoRequested);
    connect(m_compare, &QAction::triggered, &m_model, &KestroModel::setCompare);
    connect(m_zoomOut, &QAction::triggered, &m_model, &KestroModel::zoomOut);
    connect(m_fit, &QAction::triggered, &m_model, &KestroModel::fitToWindow);
    connect(m_zoomIn, &QAction::triggered, &m_model, &KestroModel::zoomIn);
    connect(m_savePNG, &QAction::triggered, &m_model, &KestroModel::savePNG);
    connect(m_copy, &QAction::triggered, this, &ToolbarActions::copyRequested);
    connect(m_erase, &QAction::triggered, &m_model, &KestroModel::erase);
}

// The constructor does not call this, so the actions stay enabled until the owner's first call.
// Open is not touched and stays available.
void ToolbarActions::refresh()
{
    const bool busy = m_model.isBusy();
    m_undo->setEnabled(m_model.canUndo() && !busy);
    m_redo->setEnabled(m_model.canRedo() && !busy);
    m_compare->setEnabled(m_model.edited());
    // setChecked() emits toggled but not triggered, so showing the model's state does not call
    // setCompare again.
    m_compare->setChecked(m_model.compare());
    // These need only an image, so they stay enabled while the model is busy.
    for (QAction* action : { m_zoomOut, m_fit, m_zoomIn, m_savePNG, m_copy })
        action->setEnabled(m_model.hasImage());
    // Paint on the mask is not enough: with a mask painted but an export running, Erase is
    // disabled.
    m_erase->setEnabled(m_model.maskHasPaint() && !busy && !m_model.isOpening() && !m_model.isExporting());
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QToolBar>

class KestroModel;
class QAction;

// The window's toolbar and its actions, from Open to Erase: each action calls
// the model, and refresh() enables and checks them from the model's state.
// The actions are children of this object, so they belong to the view that
// owns it while the window holds the toolbar.
class ToolbarActions : public QObject {
    Q_OBJECT

public:
    ToolbarActions(KestroModel& model, QObject* parent);
    ~ToolbarActions() override;

    // The window adopts it; until then this object owns it.
    QToolBar* toolbar() const { return m_toolbar; }
    void refresh();

Q_SIGNALS:
    // Copy puts the result on the clipboard, which is the view's to do.
    void copyRequested();
    // Undo and Redo also say what they did, which is the view's to do.
    void undoRequested();
    void redoRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Item;

    // Labels under the symbols where the toolbar has room for all of them,
    // symbols alone where it has not: an action behind the overflow arrow
    // is one the user does not find.
    void fitLabels(int width);

    QAction* addAction(const Item& item);
    void connectActions();

    KestroModel& m_model;
    QPointer<QToolBar> m_toolbar;
    // The toolbar's width with its labels, kept while it shows symbols alone.
    int m_labelledWidth = 0;
    QAction* m_open = nullptr;
    QAction* m_undo = nullptr;
    QAction* m_redo = nullptr;
    QAction* m_compare = nullptr;
    QAction* m_zoomOut = nullptr;
    QAction* m_fit = nullptr;
    QAction* m_zoomIn = nullptr;
    QAction* m_savePNG = nullptr;
    QAction* m_copy = nullptr;
    QAction* m_erase = nullptr;
};

/*
 * Holds the editor's settings and its ModelManager, and emits changed() when a setting is set. The
 * two public constructors differ only in how they build the manager, and both hand it to the
 * third, which stores it.
 */
#include "KestroModel.h"

#include "LamaSource.h"
#include "MaskStore.h"
#include "ModelManager.h"

KestroModel::KestroModel(QObject* parent)
    : KestroModel(std::make_unique<ModelManager>(LamaSource::standard(), ModelManager::defaultDataFolder()), parent)
{
}

KestroModel::KestroModel(const LamaSource& source, const QString& dataFolder, QObject* parent)
    : KestroModel(std::make_unique<ModelManager>(source, dataFolder), parent)
{
}

KestroModel::KestroModel(std::unique_ptr<ModelManager> manager, QObject* parent)
    : QObject(parent)
    , m_lama(std::move(manager))
{
}

KestroModel::~KestroModel() = default;

// These setters don't compare with the old value, so setting the same one emits changed() again; a
// slot that always sets it back would recurse.
void KestroModel::setBrushSize(double size) { m_brushSize = size; Q_EMIT changed(); }
void KestroModel::setFeather(double feather) { m_feather = feather; Q_EMIT changed(); }
void KestroModel::setCompare(bool compare) { m_compare = compare; Q_EMIT changed(); }

void KestroModel::requestRedraw() const
{
    // The callback is optional: calling an empty std::function would throw.
    if (m_redraw)
        m_redraw();
}

bool KestroModel::beginStroke() { return false; }
void KestroModel::undo() {}
void KestroModel::redo() {}
void KestroModel::clearMask() {}
void KestroModel::revertToOriginal() {}
void KestroModel::erase() {}
void KestroModel::endUnpaintStroke() {}
void KestroModel::openPanel() {}
void KestroModel::load(const QString&) {}
void KestroModel::loadData(const QByteArray&) {}
void KestroModel::savePNG() {}
void KestroModel::zoomIn() {}
void KestroModel::zoomOut() {}
void KestroModel::fitToWindow() {}
void KestroModel::pushUndo() {}
void KestroModel::refreshFlags() {}
void KestroModel::apply(const Snapshot&) {}

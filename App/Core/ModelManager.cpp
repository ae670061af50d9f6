#include "ModelManager.h"

#include "Lama.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

ModelManager::ModelManager(LamaSource source, QString dataFolder, QObject* parent)
    : QObject(parent)
    , m_source(std::move(source))
    , m_dataFolder(std::move(dataFolder))
{
}

ModelManager::~ModelManager() = default;

QString ModelManager::defaultDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Kestro");
}

QString ModelManager::compiledURL() const { return m_dataFolder + QStringLiteral("/LaMa.pt"); }
bool ModelManager::hasInstalledModel() const { return QFileInfo::exists(compiledURL()); }
void ModelManager::download() {}
void ModelManager::cancelDownload() {}
void ModelManager::deleteModel() {}
void ModelManager::loadModel() {}
void ModelManager::installFromFile(const QString&) {}

void ModelManager::setState(State state)
{
    m_state = std::move(state);
    Q_EMIT changed();
}

void ModelManager::setDownloadProgress(double progress)
{
    m_downloadProgress = progress;
    Q_EMIT changed();
}

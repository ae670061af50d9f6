#pragma once

#include "provisioning/LamaSource.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

class LamaNetwork;
class ModelManager;
struct EraseRequest;

// Finds, fetches or loads the one network of a run through the editor's own
// ModelManager, so the folder, the digest check, the install and the load
// checks are the editor's. Needs a running QCoreApplication; GUI thread.
class NetworkSetup {
public:
    // `dataFolder` holds the installed network (the editor's, in the program).
    NetworkSetup(LamaSource source, QString dataFolder, bool terminal, std::FILE* err = stderr);

    // The network the request asks for, loaded and warmed up, or nothing;
    // then failure() says why and how to get one.
    std::shared_ptr<LamaNetwork> provide(const EraseRequest& request);
    const QString& failure() const { return m_failure; }
    // Said before the run: a trusted file of another digest.
    const QStringList& warnings() const { return m_warnings; }

private:
    std::shared_ptr<LamaNetwork> installed(bool download);
    std::shared_ptr<LamaNetwork> fromFile(const QString& path, bool trust);
    std::shared_ptr<LamaNetwork> await(ModelManager& manager, bool showDownload);
    void drawDownload(double fraction);

    LamaSource m_source;
    QString m_dataFolder;
    bool m_terminal;
    std::FILE* m_err;
    QString m_failure;
    QStringList m_warnings;
    int m_shownPercent = -1;
};

#pragma once

#include "provisioning/LamaSource.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>
#include <optional>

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

    // Where a network given as a file is kept once prepared, so that later
    // runs with the same file load it as fast as the installed one: one
    // folder a file's SHA-256 and Kestro's version, under
    // $XDG_CACHE_HOME/Kestro/networks by default.
    static QString defaultCacheFolder();

    // The SHA-256 of a file, in lower-case hexadecimal; none when it can't be read.
    static std::optional<QByteArray> fileDigest(const QString& path);
    void setCacheFolder(QString folder) { m_cacheFolder = std::move(folder); }

private:
    std::shared_ptr<LamaNetwork> installed(bool download);
    std::shared_ptr<LamaNetwork> fromFile(const QString& path, bool trust, bool verbose);
    std::shared_ptr<LamaNetwork> fromFileNamed(const QString& path, bool trust, bool verbose);
    std::shared_ptr<LamaNetwork> prepared(const QString& path, const QByteArray& digest, bool verbose);
    void say(const QString& line);
    std::shared_ptr<LamaNetwork> await(ModelManager& manager, bool showDownload);
    void drawDownload(double fraction);

    LamaSource m_source;
    QString m_dataFolder;
    QString m_cacheFolder = defaultCacheFolder();
    bool m_terminal;
    std::FILE* m_err;
    QString m_failure;
    QStringList m_warnings;
    int m_shownPercent = -1;
};

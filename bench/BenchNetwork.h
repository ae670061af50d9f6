#pragma once

#include "TestNetworks.h"
#include "network/Lama.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// The network of Big LaMa's shape that the forward benchmarks run, made once
// per process in a folder of its own.
inline QTemporaryDir& benchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

inline const QString& networkPath()
{
    static const QString path = TestNetworks::bigLamaShaped(benchFolder().path());
    return path;
}

// The network as Kestro installs it.
inline const QString& installedPath()
{
    static const QString path = [] {
        const QString installed = QDir(benchFolder().path()).filePath(QStringLiteral("LaMa.pt"));
        Lama::compile(networkPath(), installed);
        return installed;
    }();
    return path;
}

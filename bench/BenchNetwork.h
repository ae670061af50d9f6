#pragma once

#include "TestNetworks.h"
#include "network/Lama.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

// The network of Big LaMa's shape and size that the benchmarks run, in the
// form the downloadable file has: traced from a PyTorch generator (made by
// the build, tests/support/traced_generator.py). Read only.
inline QString tracedBigLama()
{
    return QStringLiteral(KESTRO_TRACED_BIG_LAMA);
}

// A folder of the process's own for what the benchmarks make.
inline QTemporaryDir& benchFolder()
{
    static QTemporaryDir dir;
    return dir;
}

inline const QString& networkPath()
{
    static const QString path = tracedBigLama();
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

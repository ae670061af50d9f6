#pragma once

// What the tests of kestro-erase share: a fresh account's data folder and
// settings, a work folder, runs of the program itself, and the masks they paint.

#include "TestImages.h"
#include "TestNetworks.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <sys/resource.h>

inline const QByteArray cameraXmp
    = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
      "xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "tiff:Orientation=\"6\" dc:source=\"kestro-test-roll\"/></rdf:RDF></x:xmpmeta>";

// A soft disc: 255 within `inner` of the centre, falling to 0 at `outer`.
inline QByteArray softDisc(int width, int height, double cx, double cy, double inner, double outer)
{
    QByteArray mask(qsizetype(width) * height, '\0');
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double d = std::hypot(x - cx, y - cy);
            const double t = std::clamp((outer - d) / (outer - inner), 0.0, 1.0);
            mask[qsizetype(y) * width + x] = char(uchar(std::lround(t * 255)));
        }
    }
    return mask;
}

inline QByteArray threeBands(const QByteArray& plane)
{
    QByteArray rgb;
    for (const char value : plane)
        rgb.append(3, value);
    return rgb;
}

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs kestro-erase with the editor's data folder and settings under one
// temporary folder, as a user of a fresh account would.
class EraseCli : public ::testing::Test {
protected:
    void SetUp() override { installNetwork(TestNetworks::constantColour(m_home.path(), 0, 1, 0)); }

    void installNetwork(const QString& network)
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        QFile::remove(dataFolder() + QStringLiteral("/LaMa.pt"));
        ASSERT_TRUE(QFile::copy(network, dataFolder() + QStringLiteral("/LaMa.pt")));
    }
    QString dataFolder() const { return m_home.filePath(QStringLiteral("data/Kestro")); }
    QString path(const QString& name) const { return m_files.filePath(name); }
    // The files of the work folder, to see that a failure left nothing behind.
    QStringList files() const { return QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
    // Every file below a folder of the work folder, by its path there, sorted.
    QStringList tree(const QString& folder) const
    {
        QStringList found;
        QDirIterator it(path(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found += QDir(path(folder)).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    Outcome run(const QStringList& arguments, rlim_t fileSizeLimit = 0, const QByteArray& input = {}) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
        // One thread, whatever the load: the free-core estimate would otherwise
        // pick the thread count, and reduced-precision sums differ with it.
        environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
        for (const auto& [name, value] : m_environment)
            environment.insert(name, value);
        if (!m_language.isEmpty()) {
            for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
                environment.remove(QString::fromLatin1(name));
            environment.insert(QStringLiteral("LANGUAGE"), m_language);
        }
        process.setProcessEnvironment(environment);
        if (fileSizeLimit > 0) {
            process.setChildProcessModifier([fileSizeLimit] {
                const rlimit limit { fileSizeLimit, fileSizeLimit };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        }
        process.start(QStringLiteral(KESTRO_ERASE_PROGRAM), arguments);
        process.write(input);
        process.closeWriteChannel();
        Outcome outcome;
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        outcome.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
        outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
        return outcome;
    }

    // `program` with the writer-holding shim preloaded: the variables of
    // m_environment say at which moment it holds.
    void startHeld(QProcess& process, const QString& program, const QStringList& arguments) const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KESTRO_SLOW_PART_OPEN));
        // A sanitised build wants its runtime first among the preloaded.
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
            environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
        for (const auto& [name, value] : m_environment)
            environment.insert(name, value);
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
    }

    // The desktop language of the runs, when not the system's.
    QString m_language;
    // More variables of the runs.
    std::map<QString, QString> m_environment;
    QTemporaryDir m_home;
    QTemporaryDir m_files;
};

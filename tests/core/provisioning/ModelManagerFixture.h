#pragma once

// What the model manager's tests share: a data folder, a temporary folder and
// a loopback server of each test's own, and the helpers that read what the
// manager published and left on disk.

#include "LoopbackServer.h"
#include "network/Lama.h"
#include "network/NetworkThread.h"
#include "provisioning/ModelManager.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

// Readable failure output.
inline void PrintTo(const ModelManager::State& state, std::ostream* out)
{
    *out << "State " << int(state.kind) << " \"" << state.failure.toStdString() << '"';
}

using Kind = ModelManager::State::Kind;

inline const QString downloadFailure = QStringLiteral("The download failed: ");
inline const QString storeFailure = QStringLiteral("Couldn't store the downloaded model: ");
inline const QString compileFailure = QStringLiteral("The downloaded file isn't a valid TorchScript model: ");
inline const QString checksumFailure = QStringLiteral("The downloaded file doesn't match the expected checksum.");
inline const QString unmatchedInputs = QStringLiteral("Unexpected model inputs (need an image and a mask).");

// What an install says of a file that is no network, named `shownAs` (the
// chosen file's path, the download's address), with the runtime's detail
// from `lamaError`, what Lama::compile said of it: the verdict once.
inline QString notANetwork(const QString& shownAs, const QString& lamaError)
{
    const QString verdict = QStringLiteral(" isn't a network file (damaged, or not TorchScript): ");
    return shownAs + verdict + lamaError.section(QStringLiteral("TorchScript): "), 1);
}

// Long enough for a loaded machine running the sanitizer build.
inline constexpr int settleTimeout = 120'000;

inline QString loadFailure(const QString& description)
{
    return QStringLiteral("The model couldn't be loaded: ") + description
        + QStringLiteral(" You can delete it and download it again.");
}

inline ModelManager::State readyState()
{
    ModelManager::State state;
    state.kind = Kind::Ready;
    return state;
}

inline QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a data folder holds besides the lock that every running manager keeps there.
inline QStringList filesIn(const QString& folder)
{
    QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    files.removeAll(QStringLiteral(".instance.lock"));
    return files;
}

// Bytes that are not a network: a test of the transfer needs no real one.
inline QByteArray noise(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 7) % 251);
    return bytes;
}

// Every state and progress the manager publishes, in order.
struct Recorder {
    explicit Recorder(ModelManager& manager)
        : initial(manager.state().kind)
    {
        QObject::connect(&manager, &ModelManager::changed, &context, [this, &manager] {
            ++notifications;
            const Kind kind = manager.state().kind;
            if (kind != (kinds.isEmpty() ? initial : kinds.last()))
                kinds.append(kind);
            progress.append(manager.downloadProgress());
        });
    }
    QObject context;
    Kind initial;
    int notifications = 0;
    QList<Kind> kinds;
    QList<double> progress;
};

inline bool settles(ModelManager& manager)
{
    return QTest::qWaitFor(
        [&] {
            const Kind kind = manager.state().kind;
            return kind == Kind::Ready || kind == Kind::Failed || kind == Kind::NotDownloaded;
        },
        settleTimeout);
}

// The warnings Qt prints while it lives (a read on a closed reply, say).
class QtWarnings {
public:
    QtWarnings()
    {
        const std::lock_guard lock(mutex());
        collected().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg) {
                const std::lock_guard lock(mutex());
                collected().append(text);
            }
        });
    }
    ~QtWarnings() { qInstallMessageHandler(m_previous); }
    QStringList texts() const
    {
        const std::lock_guard lock(mutex());
        return collected();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static QStringList& collected()
    {
        static QStringList texts;
        return texts;
    }
    QtMessageHandler m_previous = nullptr;
};

// What Lama::compile itself says about a file, so the manager's text can be checked word for word.
inline QString compileError(const QString& file, const QString& folder)
{
    try {
        Lama::compile(file, folder + QStringLiteral("/probe.pt"));
    } catch (const LamaError& error) {
        return error.message;
    }
    return {};
}

class ModelManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(downloadFolder()));
        ASSERT_TRUE(QDir().mkpath(scratchFolder()));
        // Downloads land in a folder of this test alone, so leftovers can be counted.
        m_previousTemporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(downloadFolder()));
    }

    void TearDown() override
    {
        NetworkThread::instance().waitForIdle();
        QCoreApplication::processEvents();
        if (m_previousTemporary.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_previousTemporary);
    }

    QString dataFolder() const { return m_root.filePath(QStringLiteral("data/Kestro")); }
    QString downloadFolder() const { return m_root.filePath(QStringLiteral("tmp")); }
    QString scratchFolder() const { return m_root.filePath(QStringLiteral("scratch")); }
    QStringList leftovers() const { return QDir(downloadFolder()).entryList(QDir::Files | QDir::Hidden); }
    QStringList dataFiles() const { return filesIn(dataFolder()); }

    std::unique_ptr<ModelManager> makeManager(const QString& path, const QByteArray& digest)
    {
        return std::make_unique<ModelManager>(LamaSource { m_server.url(path), digest }, dataFolder());
    }

    // A small network built for the test and its bytes, for serving.
    QByteArray networkBytes(const std::function<QString(const QString&)>& build)
    {
        const QString path = build(scratchFolder());
        return path.isEmpty() ? QByteArray() : readFile(path);
    }

    void install(const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        ASSERT_TRUE(writeFile(dataFolder() + QStringLiteral("/LaMa.pt"), bytes));
    }

    QTemporaryDir m_root;
    QByteArray m_previousTemporary;
    LoopbackServer m_server;
};

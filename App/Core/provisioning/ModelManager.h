#pragma once

#include "provisioning/InstanceLock.h"
#include "provisioning/LamaSource.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class LamaNetwork;
class QNetworkAccessManager;
class QNetworkReply;

// Downloads, checks, installs, loads and deletes the inpainting network and
// publishes where it stands. Lives on the GUI thread; compile-and-install and
// load run on the network thread and post their results back. Destroying the
// manager abandons that work: the files it was writing are removed at once,
// and whatever still runs installs nothing.
class ModelManager : public QObject {
    Q_OBJECT

public:
    struct State {
        enum Kind { Failed, NotDownloaded, Downloading, Loading, Ready };
        Kind kind = NotDownloaded;
        QString failure; // the text of a Failed state

        static State failed(QString message) { return { Failed, std::move(message) }; }
        static State plain(Kind kind) { return { kind, {} }; }
        bool operator==(const State&) const = default;
    };

    // `dataFolder` is the "Kestro" folder that holds the installed network.
    ModelManager(LamaSource source, QString dataFolder, QObject* parent = nullptr);
    ~ModelManager() override;

    // What installFromFile does with a file whose SHA-256 isn't the pinned one.
    enum class CustomFile {
        Ask, // installs nothing and emits customFileChosen, so that the user can be asked
        Install, // installs it: the user said they trust it
    };

    // $XDG_DATA_HOME/Kestro.
    static QString defaultDataFolder();

    State state() const { return m_state; }
    double downloadProgress() const { return m_downloadProgress; }
    std::shared_ptr<LamaNetwork> model() const { return m_model; }
    // The installed network, dataFolder/LaMa.pt.
    QString compiledPath() const;
    bool hasInstalledModel() const;
    // The loaded network isn't the published one: the user installed a file of their own.
    bool isCustomNetwork() const { return m_customNetwork; }

    void download();
    void cancelDownload();
    void deleteModel();
    void loadModel();
    // Installs a network file the user chose (for machines without internet),
    // through the same compile, install and load as a download. The file is
    // code for libtorch: one whose SHA-256 differs from the pinned one is only
    // installed with CustomFile::Install, after the user agreed.
    void installFromFile(const QString& path, CustomFile custom = CustomFile::Ask);
    // After a failure: installs the same file again when an install from a
    // file failed, and downloads otherwise.
    void retry();
    // The file retry() installs again; empty when it downloads.
    QString retryFile() const { return m_state.kind == State::Failed ? m_chosenFile : QString(); }

    // A download that receives nothing for this long fails (one minute unless set).
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }

Q_SIGNALS:
    // Emitted on every assignment of `state` or `downloadProgress`.
    void changed();
    // A chosen file whose SHA-256 differs from the pinned one; nothing was installed.
    void customFileChosen(const QString& path);

private:
    struct InstallOutcome;
    struct InstallFiles;

    void setState(State state);
    void setDownloadProgress(double progress);
    // The state of what is installed and loaded, for when an action ends without a result of its own.
    void showInstalledState();

    // The transfer, on the GUI thread.
    // The text of a folder that stands where the network belongs; nothing
    // when none does.
    std::optional<QString> targetBlocked() const;
    // Why the download or install can't even start: a folder in the way, or
    // a folder that can't be written. Nothing when it can.
    std::optional<QString> folderProblem(bool download) const;
    void receive();
    void checkHeaders();
    void finishDownload();
    QString checkDownload();
    bool storeChunk(const QByteArray& chunk);
    QString checkFreeSpace(qint64 length) const;
    qint64 expectedLength() const;
    void dropTransfer();
    void discardTemporaryFile();
    void fail(QString message);

    // Compile, install and load: network-thread tasks whose results come back here.
    void compileAndInstall(const QString& file);
    std::shared_ptr<InstallFiles> startInstall(const QString& download);
    void finishInstall(
        const std::shared_ptr<InstallFiles>& files, const InstallOutcome& outcome, const QString& chosenFile);
    void finishLoad(std::shared_ptr<LamaNetwork> network, const std::optional<QString>& problem);
    // A load that could not even start (the network's code could not be
    // opened): `message` as it is, nothing about the file.
    void refuseLoad(const QString& message);

    LamaSource m_source;
    QString m_dataFolder;
    InstanceLock m_instanceLock;
    std::vector<std::shared_ptr<InstallFiles>> m_installs;
    State m_state;
    double m_downloadProgress = 0;
    std::shared_ptr<LamaNetwork> m_model;
    bool m_customNetwork = false;
    // The file of the latest install from a file, until a download or a delete.
    QString m_chosenFile;
    // The text of the last failed load of the installed network, while it is installed.
    std::optional<QString> m_loadFailure;
    bool m_cancelled = false;

    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_transferTimeout = std::chrono::minutes(1);
    QFile m_temporaryFile;
    // A lock on the download while it exists, so another copy of the program
    // starting meanwhile never takes it for one left by a crash.
    int m_temporaryLock = -1;
    QCryptographicHash m_hash { QCryptographicHash::Sha256 };
    qint64 m_received = 0;
    bool m_headersChecked = false;
};

// ModelManager's download: the HTTP transfer of the published network into a
// private temporary file, with its length, free-space and digest checks. The
// install that follows is ModelManager.cpp's; the file work is ModelInstall's.

#include "provisioning/ModelInstall.h"
#include "provisioning/ModelManager.h"

#include "network/LamaLibrary.h"
#include "network/LamaMessages.h"
#include "platform/WriteAll.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cerrno>

#include <sys/file.h>
#include <unistd.h>

using namespace ModelInstall;

namespace {

// A function, not a constant: the text is looked up in the language installed at start.
QString downloadFailure()
{
    return QCoreApplication::translate("Kestro", "The download failed: ");
}
QString storeFailure()
{
    return QCoreApplication::translate("Kestro", "Couldn't store the downloaded model: ");
}
QString checksumFailure()
{
    return QCoreApplication::translate("Kestro", "The downloaded file doesn't match the expected checksum.");
}

// The body is read in pieces of this size, and Qt holds at most readBufferSize
// of it unread, so a 200 MB network never sits in memory.
constexpr qint64 chunkSize = 1 << 20;
constexpr qint64 readBufferSize = 4 << 20;

int httpStatus(const QNetworkReply& reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

bool isSuccess(int status)
{
    return status >= 200 && status <= 299;
}

// A text from Qt or the system as the end of one of our sentences, with its
// full stop, so that whatever a caller adds after it reads as a sentence of its own.
QString asSentence(const QString& text)
{
    QString sentence = LamaMessages::sentence(text);
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence;
}

// -1 when the server announced no length.
qint64 announcedLength(const QNetworkReply& reply)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() ? length.toLongLong() : -1;
}

} // namespace

void ModelManager::download()
{
    if (m_state.kind == State::Downloading || m_state.kind == State::Loading)
        return;
    m_cancelled = false;
    m_chosenFile.clear();
    setDownloadProgress(0);
    // Told before a byte is fetched: on a real connection the download takes minutes.
    if (const std::optional<QString> problem = folderProblem(true)) {
        setState(State::failed(*problem));
        return;
    }
    // A file that could never be installed is not fetched: the network's code
    // is known to be missing once a load or install has tried to open it.
    if (const std::optional<QString> missing = LamaLibrary::knownProblem()) {
        setState(State::failed(*missing));
        return;
    }
    setState(State::plain(State::Downloading));

    // Created exclusively and private: the temporary folder is shared with every
    // other user, and an existing file or link there is never followed.
    m_temporaryFile.setFileName(QDir::tempPath() + QStringLiteral("/kestro-") + uuidText() + QStringLiteral(".pt"));
    if (!m_temporaryFile.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString problem = m_temporaryFile.errorString();
        m_temporaryFile.setFileName(QString());
        fail(storeFailure() + asSentence(problem));
        return;
    }
    m_temporaryLock = ::dup(m_temporaryFile.handle());
    if (m_temporaryLock >= 0)
        ::flock(m_temporaryLock, LOCK_EX | LOCK_NB);
    m_hash.reset();
    m_received = 0;
    m_headersChecked = false;

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_source.url);
    // The length and the digest are those of the file itself, not of a compressed form.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(int(m_transferTimeout.count()));
    m_reply = m_network->get(request);
    m_reply->setReadBufferSize(readBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &ModelManager::checkHeaders);
    connect(m_reply, &QNetworkReply::readyRead, this, &ModelManager::receive);
    connect(m_reply, &QNetworkReply::finished, this, &ModelManager::finishDownload);
}

void ModelManager::cancelDownload()
{
    m_cancelled = true;
    dropTransfer();
    // A download started over an installed network leaves it as it was.
    showInstalledState();
    setDownloadProgress(0);
}

void ModelManager::receive()
{
    if (!isSuccess(httpStatus(*m_reply))) {
        // An error page: the finish step reports the status. A reply that
        // never connected was never opened, and has nothing to read.
        if (m_reply->isOpen())
            m_reply->skip(m_reply->bytesAvailable());
        return;
    }
    checkHeaders();
    if (!m_reply)
        return;
    const qint64 expected = expectedLength();
    while (m_reply && m_reply->bytesAvailable() > 0) {
        if (!storeChunk(m_reply->read(chunkSize)))
            return;
    }
    // The fraction counts only while the state says downloading: a load that
    // was already running when this download began may have moved it on.
    if (expected > 0 && m_state.kind == State::Downloading)
        setDownloadProgress(std::min(1.0, double(m_received) / double(expected)));
}

// What the headers of the answer already tell, before its body is fetched:
// a length that is not the model's, a web page, a disk without room.
void ModelManager::checkHeaders()
{
    if (!m_reply || m_headersChecked || !isSuccess(httpStatus(*m_reply)))
        return;
    m_headersChecked = true;
    const qint64 announced = announcedLength(*m_reply);
    if (m_source.size > 0 && announced >= 0 && announced != m_source.size) {
        fail(downloadFailure()
            + QCoreApplication::translate("Kestro", "The server announced %1 bytes, but the model file has %2.")
                  .arg(announced)
                  .arg(m_source.size));
        return;
    }
    // A captive portal or a login page answers any address with a page of its own.
    const QString type = m_reply->header(QNetworkRequest::ContentTypeHeader).toString().trimmed().toLower();
    if (type.startsWith(QLatin1String("text/html")) || type.startsWith(QLatin1String("application/xhtml+xml"))) {
        fail(downloadFailure()
            + QCoreApplication::translate("Kestro",
                "The server sent a web page instead of the model file. A network that wants you to sign in first "
                "does that: sign in with your web browser, then try again."));
        return;
    }
    const QString problem = checkFreeSpace(expectedLength());
    if (!problem.isEmpty())
        fail(storeFailure() + problem);
}

// The announced length, or the pinned size when the server announces none
// (0 when neither is known).
qint64 ModelManager::expectedLength() const
{
    const qint64 announced = announcedLength(*m_reply);
    return announced >= 0 ? announced : m_source.size;
}

bool ModelManager::storeChunk(const QByteArray& chunk)
{
    // Without a length from the server, nothing beyond the pinned size is taken.
    if (announcedLength(*m_reply) < 0 && m_source.size > 0 && m_received + chunk.size() > m_source.size) {
        fail(downloadFailure()
            + QCoreApplication::translate("Kestro", "The server sent more than the expected %1 bytes.")
                  .arg(m_source.size));
        return false;
    }
    m_hash.addData(chunk);
    if (const int cause = writeAll(m_temporaryFile.handle(), chunk.constData(), chunk.size())) {
        fail(storeFailure() + folderFailure(QFileInfo(m_temporaryFile.fileName()).path(), errnoText(cause)));
        return false;
    }
    m_received += chunk.size();
    return true;
}

// The download lands in the temporary folder and its compiled copy in the
// data folder; both exist at once while it is compiled.
QString ModelManager::checkFreeSpace(qint64 length) const
{
    if (length <= 0)
        return {};
    return spaceProblem({ { QDir::tempPath(), length }, { m_dataFolder, length } });
}

void ModelManager::finishDownload()
{
    if (!m_reply)
        return;
    receive();
    if (!m_reply)
        return;
    const QString problem = checkDownload();
    if (!problem.isEmpty()) {
        fail(problem);
        return;
    }
    const QString path = m_temporaryFile.fileName();
    m_temporaryFile.close();
    m_temporaryFile.setFileName(QString()); // it belongs to the install step now
    m_reply->deleteLater();
    m_reply = nullptr;
    compileAndInstall(path);
}

// Returns the failure text of a finished transfer, or nothing when the file is
// complete and is the one we asked for.
QString ModelManager::checkDownload()
{
    // A 3xx status that comes with an error is that of a hop that was left: a
    // redirect refused (to plain http, or one too many) or followed to a server
    // that failed. The last hop's error is the news, not the redirect.
    const QNetworkReply::NetworkError error = m_reply->error();
    const int status = httpStatus(*m_reply);
    const bool leftHop = status >= 300 && status <= 399 && error != QNetworkReply::NoError;
    if (status != 0 && !isSuccess(status) && !leftHop)
        return QCoreApplication::translate("Kestro", "The download failed (server answered HTTP %1).").arg(status);
    // Our own aborts disconnect the reply first, so a cancelled reply that still
    // reaches us was stopped by the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError)
        return downloadFailure() + QCoreApplication::translate("Kestro", "The connection timed out.");
    // A body cut short ends with the network's own error too, or, without a
    // length from the server, with none at all: the byte counts say more.
    // The pinned size stands in for a length the server didn't announce.
    const qint64 announced = announcedLength(*m_reply);
    const qint64 expected = announced >= 0 ? announced : m_source.size;
    if (isSuccess(status) && (announced >= 0 || expected > 0) && m_received != expected)
        return downloadFailure()
            + QCoreApplication::translate("Kestro", "The connection closed after %1 of %2 bytes.")
                  .arg(m_received)
                  .arg(expected);
    if (error != QNetworkReply::NoError)
        return downloadFailure() + asSentence(m_reply->errorString());
    if (m_hash.result().toHex() != m_source.sha256.toLower()) {
        if (expected > 0)
            return checksumFailure();
        // Nothing tells a body cut short from a wrong file: what is known is said.
        return downloadFailure()
            + QCoreApplication::translate("Kestro",
                "The server announced no length, and the %1 bytes that arrived before the connection closed don't "
                "match the expected checksum.")
                  .arg(m_received);
    }
    return {};
}

void ModelManager::dropTransfer()
{
    if (m_reply) {
        disconnect(m_reply, nullptr, this, nullptr);
        // Not from inside the reply's own signal, which Qt's HTTP code does not expect.
        QNetworkReply* reply = m_reply;
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
        m_reply = nullptr;
    }
    discardTemporaryFile();
}

void ModelManager::discardTemporaryFile()
{
    if (m_temporaryFile.fileName().isEmpty())
        return;
    m_temporaryFile.close();
    QFile::remove(m_temporaryFile.fileName());
    m_temporaryFile.setFileName(QString());
    if (m_temporaryLock >= 0)
        ::close(m_temporaryLock);
    m_temporaryLock = -1;
}

void ModelManager::fail(QString message)
{
    dropTransfer();
    setState(State::failed(std::move(message)));
}

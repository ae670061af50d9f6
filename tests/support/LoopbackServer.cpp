#include "LoopbackServer.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace {

// A request head larger than this is not a test's request; the connection is dropped.
constexpr qsizetype maximumHeadSize = 16 * 1024;

// A throwaway self-signed certificate for 127.0.0.1 (valid until 2126) and its
// key; they protect nothing but the tests' own loopback connections.
const char certificatePem[] = "-----BEGIN CERTIFICATE-----\n"
                              "MIIBkDCCATagAwIBAgIUBdqpTJukuRjTBfgVRQNJQMIpPz4wCgYIKoZIzj0EAwIw\n"
                              "FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIyMDIxMzQ0NFoYDzIxMjYxMTI2\n"
                              "MjEzNDQ0WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO\n"
                              "PQMBBwNCAAQf7QyephM8bKUqSALMHRi1vhsFeUlUNgTuoNjUTRjX8nBXwU2OMZfe\n"
                              "DPBWr/XyFP6JpsEx0ZOdossmMNTVuhaAo2QwYjAdBgNVHQ4EFgQUCqO4vrKAfSIT\n"
                              "WJXy9cpUifcgIGgwHwYDVR0jBBgwFoAUCqO4vrKAfSITWJXy9cpUifcgIGgwDwYD\n"
                              "VR0RBAgwBocEfwAAATAPBgNVHRMBAf8EBTADAQH/MAoGCCqGSM49BAMCA0gAMEUC\n"
                              "IQDns5awz/r9ax43WfkU0mZj1oqvbM3bN+CppsCBIOAdegIgKQBv04XnRfz4hIe/\n"
                              "n4tZLgbfI78zmMjE2ks04Q54Uug=\n"
                              "-----END CERTIFICATE-----\n";
const char keyPem[] = "-----BEGIN PRIVATE KEY-----\n"
                      "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgt6xNneLlG9ZZQX44\n"
                      "KhkgNEr8cNf3C+9W9qzwsbZJ+qKhRANCAAQf7QyephM8bKUqSALMHRi1vhsFeUlU\n"
                      "NgTuoNjUTRjX8nBXwU2OMZfeDPBWr/XyFP6JpsEx0ZOdossmMNTVuhaA\n"
                      "-----END PRIVATE KEY-----\n";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

LoopbackServer::Response LoopbackServer::file(QByteArray body)
{
    Response response;
    response.body = std::move(body);
    return response;
}

LoopbackServer::Response LoopbackServer::fileWithoutLength(QByteArray body)
{
    Response response = file(std::move(body));
    response.announceLength = false;
    return response;
}

LoopbackServer::Response LoopbackServer::notFound()
{
    Response response = file("Not found\n");
    response.status = 404;
    return response;
}

LoopbackServer::Response LoopbackServer::redirect(QByteArray location)
{
    Response response = file("Moved\n");
    response.status = 302;
    response.location = std::move(location);
    return response;
}

LoopbackServer::Response LoopbackServer::cutShort(QByteArray body, qint64 sent)
{
    Response response = file(std::move(body));
    response.bytesToSend = sent;
    return response;
}

LoopbackServer::Response LoopbackServer::trickle(QByteArray body, int chunkSize, std::chrono::milliseconds interval)
{
    Response response = file(std::move(body));
    response.chunkSize = chunkSize;
    response.chunkInterval = interval;
    return response;
}

LoopbackServer::Response LoopbackServer::stalled(QByteArray body, qint64 sent)
{
    Response response = cutShort(std::move(body), sent);
    response.stallAfterSending = true;
    return response;
}

LoopbackServer::LoopbackServer(std::chrono::milliseconds lifetime, QObject* parent)
    : LoopbackServer(Security::Plain, lifetime, parent)
{ }

LoopbackServer::LoopbackServer(Security security, std::chrono::milliseconds lifetime, QObject* parent)
    : QObject(parent)
    , m_security(security)
{
    if (security == Security::Tls) {
        auto server = std::make_unique<QSslServer>();
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate());
        configuration.setPrivateKey(QSslKey(QByteArray(keyPem), QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(configuration);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &LoopbackServer::accept);
    if (m_server->listen(QHostAddress::LocalHost, 0))
        m_port = m_server->serverPort();
    QTimer::singleShot(lifetime, this, &LoopbackServer::stop);
}

LoopbackServer::~LoopbackServer()
{
    // Sockets die with m_server; keep their last signals away from a half-destroyed server.
    for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>())
        disconnect(socket, nullptr, this, nullptr);
    m_server->close();
}

QSslCertificate LoopbackServer::certificate()
{
    return QSslCertificate(QByteArray(certificatePem));
}

void LoopbackServer::serve(const QString& path, Response response)
{
    m_routes.insert(path, std::move(response));
}

QUrl LoopbackServer::url(const QString& path) const
{
    const QString scheme = m_security == Security::Tls ? QStringLiteral("https") : QStringLiteral("http");
    return QUrl(QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme).arg(m_port).arg(path));
}

void LoopbackServer::stop()
{
    m_server->close();
    for (QTcpSocket* socket : m_server->findChildren<QTcpSocket*>())
        socket->abort();
}

void LoopbackServer::accept()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        ++m_openConnections;
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            --m_openConnections;
            socket->deleteLater();
            Q_EMIT connectionClosed();
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    }
}

void LoopbackServer::readRequest(QTcpSocket* socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    // Whatever doesn't open with a method (a TLS handshake sent to a plain
    // port, say) is no request: dropped at once, as a real server would.
    if (!head.isEmpty() && !(head[0] >= 'A' && head[0] <= 'Z')) {
        socket->abort();
        return;
    }
    const qsizetype end = head.indexOf("\r\n\r\n");
    if (end < 0) {
        if (head.size() > maximumHeadSize)
            socket->abort();
        else
            socket->setProperty("head", head);
        return;
    }
    socket->setProperty("answered", true);
    Request request;
    if (!parseRequest(head.left(end), request)) {
        socket->abort();
        return;
    }
    m_requests.append(request);
    respond(socket, request);
}

bool LoopbackServer::parseRequest(const QByteArray& head, Request& request)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3)
        return false;
    request.method = requestLine[0];
    request.path = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    return true;
}

void LoopbackServer::respond(QTcpSocket* socket, const Request& request)
{
    const Response response = m_routes.value(QString::fromUtf8(request.path), notFound());
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    head += "Connection: close\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    if (response.announceLength) {
        const qint64 length = response.announcedLength >= 0 ? response.announcedLength : response.body.size();
        head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    }
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    head += "\r\n";
    socket->write(head);
    sendBody(socket, response);
}

void LoopbackServer::sendBody(QTcpSocket* socket, const Response& response)
{
    const QByteArray body = response.bytesToSend >= 0 ? response.body.left(response.bytesToSend) : response.body;
    auto finish = [socket, stall = response.stallAfterSending] {
        if (!stall)
            socket->disconnectFromHost();
    };
    if (response.chunkSize <= 0) {
        socket->write(body);
        finish();
        return;
    }
    auto sent = std::make_shared<qsizetype>(0);
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [=] {
        socket->write(body.mid(*sent, response.chunkSize));
        *sent += response.chunkSize;
        if (*sent >= body.size()) {
            timer->stop();
            finish();
        }
    });
    timer->start(response.chunkInterval);
}

#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the download tests. It runs on the
// thread that creates it (the tests' GUI thread), answers one request per
// connection from a table of routes, and shuts itself down after `lifetime`,
// so a test that goes wrong never leaves it running.
//
// Usage:
//     LoopbackServer server;
//     server.serve("/LaMa.pt", LoopbackServer::file(bytes));
//     manager.download(); // from server.url("/LaMa.pt")

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <memory>

class QTcpSocket;

class LoopbackServer : public QObject {
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        bool announceLength = true;
        // Content-Length to announce; -1 announces the body's own size.
        qint64 announcedLength = -1;
        // Body bytes sent before the connection is closed (cut short) or goes
        // silent (stalled); -1 sends the whole body.
        qint64 bytesToSend = -1;
        bool stallAfterSending = false;
        QByteArray location; // Location header of a redirect
        QByteArray contentType = "application/octet-stream";
        // With a chunk size, the body goes out chunk by chunk, one per interval.
        int chunkSize = 0;
        std::chrono::milliseconds chunkInterval { 0 };
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names lower-cased
    };

    static Response file(QByteArray body);
    static Response fileWithoutLength(QByteArray body);
    static Response notFound();
    static Response redirect(QByteArray location);
    // Announces the whole body, sends `sent` bytes of it, then closes.
    static Response cutShort(QByteArray body, qint64 sent);
    // Sends `chunkSize` bytes every `interval`; `announceLength` may be turned off after.
    static Response trickle(QByteArray body, int chunkSize, std::chrono::milliseconds interval);
    // Announces the whole body, sends `sent` bytes of it, then stays silent.
    static Response stalled(QByteArray body, qint64 sent);

    enum class Security { Plain, Tls };

    explicit LoopbackServer(std::chrono::milliseconds lifetime = std::chrono::seconds(60), QObject* parent = nullptr);
    // With Tls the server speaks https with certificate() (for 127.0.0.1), which
    // a client must be told to trust.
    explicit LoopbackServer(
        Security security, std::chrono::milliseconds lifetime = std::chrono::seconds(60), QObject* parent = nullptr);
    static QSslCertificate certificate();
    ~LoopbackServer() override;

    // Answers requests for `path` with `response`; other paths get a 404.
    void serve(const QString& path, Response response);
    QUrl url(const QString& path) const;
    quint16 port() const { return m_port; }

    // Closes the listening socket and every connection.
    void stop();

    QList<Request> requests() const { return m_requests; }
    int openConnections() const { return m_openConnections; }

Q_SIGNALS:
    void connectionClosed();

private:
    void accept();
    void readRequest(QTcpSocket* socket);
    void respond(QTcpSocket* socket, const Request& request);
    void sendBody(QTcpSocket* socket, const Response& response);
    static bool parseRequest(const QByteArray& head, Request& request);

    std::unique_ptr<QTcpServer> m_server;
    Security m_security = Security::Plain;
    quint16 m_port = 0;
    QHash<QString, Response> m_routes;
    QList<Request> m_requests;
    int m_openConnections = 0;
};

#pragma once
// A loopback HTTP server for the update client's tests: answers GET requests from a table of
// paths, one response per connection, then closes it.
#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

struct CannedResponse {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray body;
    qint64 declaredLength = -1;  // the Content-Length sent; a larger one cuts the body short
    bool withoutLength = false;  // no Content-Length: the body ends when the connection closes
    bool stall = false;          // after the body the connection stays open and nothing more is sent
};

class TestHttpServer : public QObject {
public:
    TestHttpServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }

    QString address() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }
    void serve(const QByteArray &path, CannedResponse response) { responses_[path] = std::move(response); }
    const QList<QByteArray> &requestedPaths() const { return requested_; }
    // Runs `hook` when a request for `path` has come in, before it is answered.
    void onRequest(const QByteArray &path, std::function<void()> hook) { hooks_[path] = std::move(hook); }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &request = pending_[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray path = requestLine.value(1);
        pending_.remove(socket);
        requested_ << path;
        if (const auto hook = hooks_.value(path))
            hook();

        const CannedResponse response = responses_.value(path, CannedResponse{404, "Not Found", "missing"});
        const qint64 length = response.declaredLength >= 0 ? response.declaredLength : response.body.size();
        socket->write("HTTP/1.1 " + QByteArray::number(response.status) + " " + response.reason + "\r\n"
                      + "Content-Type: application/octet-stream\r\n"
                      + (response.withoutLength ? QByteArray() : "Content-Length: " + QByteArray::number(length) + "\r\n")
                      + "Connection: close\r\n\r\n" + response.body);
        if (!response.stall)
            socket->disconnectFromHost();
    }

    QTcpServer server_;
    QMap<QByteArray, CannedResponse> responses_;
    QMap<QByteArray, std::function<void()>> hooks_;
    QMap<QTcpSocket *, QByteArray> pending_;
    QList<QByteArray> requested_;
};

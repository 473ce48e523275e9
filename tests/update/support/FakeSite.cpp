/*
 * A loopback HTTP server for the update tests: it listens on a port the system picks, collects
 * each connection's bytes until the end of the headers, records the request line and answers once.
 * serve chooses the reply from the public fields behaviour, status, body, redirectPath and the
 * timing values, reading them when the request arrives, so a test sets them before the client
 * connects. Every reply except Silent and Trickle closes the connection.
 */
#include "FakeSite.h"

#include <QTcpSocket>
#include <QTimer>

FakeSite::FakeSite()
{
    // No port is given, so the system assigns a free one, which base reports.
    m_server.listen(QHostAddress::LocalHost);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(this);
            // Each connection gets its own buffer, kept alive by the read lambda, because headers
            // may arrive over several reads.
            auto request = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
                *request += socket->readAll();
                // One answer per connection: every answer closes it.
                if (!request->contains("\r\n\r\n") || socket->property("served").toBool())
                    return;
                socket->setProperty("served", true);
                // Only the text up to the first CRLF is kept, for example "GET /path HTTP/1.1".
                requestLines << request->left(request->indexOf("\r\n"));
                serve(socket);
            });
        }
    });
}

QString FakeSite::base() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QString FakeSite::closedBase()
{
    // A free port is found by listening and closing at once, so the returned address refuses
    // connections.
    QTcpServer taken;
    taken.listen(QHostAddress::LocalHost);
    const quint16 port = taken.serverPort();
    taken.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

void FakeSite::serve(QTcpSocket* socket)
{
    const QByteArray line = requestLines.last();
    // The path is the second space-separated token; a malformed line gives an empty path.
    const QByteArray path = line.split(' ').value(1);
    if (behaviour == Silent)
        return;
    // Only paths outside redirectPath are redirected, so the followed request gets the normal
    // answer and two request lines are recorded.
    if (behaviour == Redirect && !path.startsWith(redirectPath)) {
        socket->write("HTTP/1.1 302 Found\r\nLocation: " + base().toLatin1() + redirectPath +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket->disconnectFromHost();
        return;
    }
    if (behaviour == CutShort || behaviour == CutChunked || behaviour == Chunked) {
        QByteArray reply =
            "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n";
        if (behaviour == CutShort)
            reply += "Content-Length: " + QByteArray::number(body.size() + missingBytes) + "\r\n\r\n" + body;
        else
            reply += "Transfer-Encoding: chunked\r\n\r\n" + QByteArray::number(body.size(), 16) + "\r\n" + body +
                     "\r\n" + (behaviour == Chunked ? "0\r\n\r\n" : "");
        socket->write(reply);
        // The close is delayed by closeDelayMs so the client has time to read what was sent.
        QTimer::singleShot(closeDelayMs, socket, [socket] { socket->disconnectFromHost(); });
        return;
    }
    const QByteArray head = "HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    if (behaviour != Trickle) {
        socket->write(head + body);
        socket->disconnectFromHost();
        return;
    }
    socket->write(head);
    auto* timer = new QTimer(socket);
    // The counter of bytes sent lives in the lambda; the timer is parented to the socket and dies
    // with it, and the server never closes this connection.
    auto sent = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [this, socket, sent] {
        if (*sent < body.size())
            socket->write(body.mid((*sent)++, 1));
    });
    timer->start(trickleMs);
}

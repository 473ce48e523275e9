#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

// The maker's site as the update check meets it: an HTTP server on 127.0.0.1 inside the test, answering
// every request the way the test sets, and keeping every request line it saw.
class FakeSite : public QObject {
    Q_OBJECT
public:
    enum Behaviour {
        Answer,   // status and body at once
        Redirect, // the request path answers 302 to redirectPath, which answers status and body
        Silent,   // reads the request and never answers
        Trickle,  // answers the headers, then one byte of the body every trickleMs
        // Replies cut short: the server sends what it has and closes the connection closeDelayMs later.
        CutShort,   // a Content-Length of the body's size plus missingBytes, and the body
        CutChunked, // the body as one chunk, without the last (empty) chunk that ends a chunked body
        Chunked,    // the body as one chunk and the last chunk: whole
    };

    FakeSite();
    QString base() const; // "http://127.0.0.1:<port>"

    Behaviour behaviour = Answer;
    QByteArray status = "200 OK";
    QByteArray body;
    QByteArray redirectPath = "/elsewhere/update.txt";
    int trickleMs = 20;
    int missingBytes = 100;
    int closeDelayMs = 30;

    QList<QByteArray> requestLines;

    // An address where nothing listens: a port taken and given back at once.
    static QString closedBase();

private:
    void serve(QTcpSocket* socket);
    QTcpServer m_server;
};

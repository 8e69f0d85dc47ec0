/*
 * Plays the server side of an HTTP exchange in the test's own thread. Bytes from a connection
 * gather in that connection's buffer; serve() cuts complete requests off its front, records each
 * one and has answer() reply at once from the queue, or with the default when the queue is empty.
 * The queue and the record are shared by all connections, so answers go out in the order in which
 * requests become complete. Everything depends on a running event loop, which waitForRequests()
 * keeps turning. Call listen() before port(), and queue an answer before the request it is meant
 * for arrives.
 */
#pragma once
// An HTTP peer inside the test: a QTcpServer on 127.0.0.1 that records the exact bytes of every
// request (request line, headers, body as announced by Content-Length) and answers each with the
// next canned answer (or a default). An answer may hold back the end of its body (a slow body).
// Its own parser: nothing of the client under test is used.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace CloudTest {

struct CapturedRequest
{
    QByteArray raw;      // request line and headers up to the blank line, then the body
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first match wins when a header is repeated. An absent header and one with an empty value
    // both give an empty array; hasHeader() tells them apart.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return QByteArray();
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }
};

struct CannedAnswer
{
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool holdBody = false;  // announce the body but send only its first half, then wait (sendHeldRest())

    static CannedAnswer multistatus(const QByteArray& xml)
    {
        CannedAnswer a;
        a.status = 207;
        a.reason = "Multi-Status";
        a.contentType = "application/xml; charset=utf-8";
        a.body = xml;
        return a;
    }
    static CannedAnswer plain(int code, const QByteArray& reason, const QByteArray& body = QByteArray())
    {
        CannedAnswer a;
        a.status = code;
        a.reason = reason;
        a.contentType = "text/plain";
        a.body = body;
        return a;
    }
};

class CapturePeer
{
public:
    CapturePeer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this]() {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The handler's copy of the pointer keeps the buffer alive between reads, so a
                // request that arrives in several pieces is joined. One buffer per connection
                // keeps parallel requests from mixing.
                auto buffer = std::make_shared<QByteArray>();
                m_sockets << socket;
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer]() {
                    *buffer += socket->readAll();
                    serve(socket, *buffer);
                });
            }
        });
    }
    ~CapturePeer()
    {
        // The server owns its sockets and one may already be deleted; QPointer is then null and
        // the entry is skipped.
        for (const QPointer<QTcpSocket>& s : qAsConst(m_sockets)) {
            if (s)
                s->abort();
        }
    }

    // Port 0 lets the system pick a free port, so port() is only useful after this has succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    void enqueue(const CannedAnswer& answer) { m_answers << answer; }
    void setDefault(const CannedAnswer& answer) { m_default = answer; }
    QList<CapturedRequest> requests() const { return m_requests; }
    // Sends the second half of every body held back so far.
    void sendHeldRest()
    {
        for (const auto& held : qAsConst(m_held)) {
            if (held.first)
                held.first->write(held.second);
        }
        // Emptied so that a second call cannot send the same bytes again.
        m_held.clear();
    }
    // Counts all requests since the peer was made, not those since this call, and returns at once
    // if enough are there.
    bool waitForRequests(int count, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (m_requests.size() < count && !deadline.hasExpired())
            QTest::qWait(10);
        return m_requests.size() >= count;
    }

private:
    void serve(QTcpSocket* socket, QByteArray& buffer)
    {
        for (;;) {
            const int end = buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            CapturedRequest r;
            // Splitting at the line feed leaves a carriage return on each line; the trimmed()
            // calls below take it off.
            const QList<QByteArray> lines = buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            r.method = first.value(0);
            r.target = first.value(1);
            qint64 length = 0;
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = lines.at(i).left(colon).trimmed();
                const QByteArray value = lines.at(i).mid(colon + 1).trimmed();
                r.headers << qMakePair(name, value);
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            // Nothing has been removed yet, so the next read parses the same head again with more
            // bytes behind it. With the blank line found at 40 and a Content-Length of 10, the
            // request is complete at 54 bytes.
            if (buffer.size() < end + 4 + length)
                return;
            r.body = buffer.mid(end + 4, int(length));
            r.raw = buffer.left(end + 4 + int(length));
            // Bytes after this request stay in the buffer, and the loop goes on to serve them as
            // the next one.
            buffer.remove(0, end + 4 + int(length));
            m_requests << r;
            answer(socket, m_answers.isEmpty() ? m_default : m_answers.takeFirst());
        }
    }

    void answer(QTcpSocket* socket, const CannedAnswer& a)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(a.status) + " " + a.reason + "\r\n";
        if (!a.contentType.isEmpty())
            out += "Content-Type: " + a.contentType + "\r\n";
        for (const auto& h : a.headers)
            out += h.first + ": " + h.second + "\r\n";
        // The full size is announced even for a held body, so the client goes on waiting for the
        // rest.
        out += "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n\r\n";
        out += a.holdBody ? a.body.left(a.body.size() / 2) : a.body;
        // Both halves are cut at the same index: a body of 5 bytes sends 2 now and keeps 3 for
        // sendHeldRest().
        if (a.holdBody)
            m_held << qMakePair(QPointer<QTcpSocket>(socket), a.body.mid(a.body.size() / 2));
        socket->write(out);
    }

    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_sockets;
    QList<CannedAnswer> m_answers;
    CannedAnswer m_default = CannedAnswer::plain(200, "OK");
    QList<CapturedRequest> m_requests;
    QList<QPair<QPointer<QTcpSocket>, QByteArray>> m_held;
};

} // namespace CloudTest

#pragma once
// A hospital web service for the tests: tests/peers/hospital_peer.py (Debian's python3) on
// 127.0.0.1 over HTTPS, with throw-away certificates made by openssl in the test's temporary
// folder. Answers are scripted per test; every request is recorded for assertions.
// The program trusts the test CA through the process's default SSL configuration
// (trustTestCa()); TLS errors are never ignored.

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace VelkorTest {

// One scripted answer.
struct PeerRoute
{
    QByteArray method = "*";  // "*" for any
    QString path;             // request path without the query, e.g. "/wsDev/api/TestAuth"
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    int delayMs = 0;          // wait before answering
    bool close = false;       // drop the connection without an answer
    // Instead of `body`: the peer's current time in whole seconds since the epoch plus
    // epochOffsetSeconds, as decimal text (a time service that stays current).
    bool epochSeconds = false;
    qint64 epochOffsetSeconds = 0;
    // Instead of `body`: that many filler bytes (>= 0), announced in Content-Length unless
    // announceLength is false (the closed connection then ends the body).
    qint64 bodyBytes = -1;
    bool announceLength = true;
};

// The peer's registration service (pairing, token, authentication test), answering when no
// scripted route matches.
struct PeerRegistration
{
    QString passCode;
    QString deviceId;
    QString deviceName;
    QString devicePassword;
    qint64 expiresIn = 86400;
    int epoch = 0;          // raising it revokes every token issued before
    QStringList guarded;    // further paths that answer 401 without a valid token, else "[]"
};

// One recorded request.
struct PeerRequest
{
    QByteArray method;
    QString target;  // path and query as sent
    QString path;
    QString query;   // raw (still percent-encoded)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // What the peer found wrong in a monitoring item POST (member missing, unexpected, of the
    // wrong JSON type or out of range); empty when it is well formed or for other requests.
    QStringList problems;

    // The first header of that name (case-insensitive); null when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// Throw-away test CA and server certificates, made once per test process.
class TestCertificates
{
public:
    static TestCertificates& instance();
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString dir() const { return m_dir; }

    QString caCertificate() const;  // the CA the program is told to trust
    // Server certificate and key files of one kind.
    enum class Kind { Trusted, UntrustedCa, WrongHost };
    QString certificate(Kind kind) const;
    QString key(Kind kind) const;
    // The server certificate and key of one kind for a server on `address` (an IP address):
    // those above for 127.0.0.1 and for the kind that names another host, otherwise made on
    // first use, signed by the kind's CA and naming that address. False when openssl failed.
    bool certificateFor(Kind kind, const QString& address, QString* certificateFile, QString* keyFile);

    // Adds the test CA to QSslConfiguration::defaultConfiguration() of this process.
    static bool trustTestCa();

private:
    TestCertificates();
    bool make();
    bool openssl(const QStringList& args);
    bool signedServer(const QString& name, const QString& ca, const QString& cn, const QString& san);

    bool m_ok = false;
    QString m_error;
    QString m_dir;
};

class HospitalPeer
{
public:
    using Kind = TestCertificates::Kind;
    explicit HospitalPeer(Kind kind = Kind::Trusted);
    ~HospitalPeer();

    // Starts the peer; false (with errorString()) when it did not come up. Started again after
    // stop(), it listens on the port it had, with its routes and recorded requests.
    bool start();
    // Ends the peer process: the service is unreachable (connections refused) until start().
    // Its port stays bound (not listening) meanwhile, so no other test's server takes it.
    void stop();
    // The service hangs as a stopped process does (SIGSTOP): connections are taken by the system
    // and nothing is answered; thaw() lets it go on (SIGCONT).
    void freeze();
    void thaw();
    // Every new connection is shown the certificate of another CA (true) or the normal one.
    void useOtherCaCertificate(bool other);
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    // "https://127.0.0.1:<port>/wsDev/"
    QString baseAddress() const;

    void setRoutes(const QList<PeerRoute>& routes);
    void setRegistration(const PeerRegistration& registration);
    // The peer's ward (lists, medication and tag posts; hospital_peer.py describes the file)
    // from a copy of `wardFile`; an empty name removes it.
    bool setWard(const QString& wardFile);
    // Shorthand: one route answering every method on `path`.
    void answer(const QString& path, int status, const QByteArray& body,
                const QByteArray& contentType = "application/json");

    QList<PeerRequest> requests() const;
    void clearRequests();
    // Waits (running the event loop) until at least `count` requests were recorded.
    bool waitForRequests(int count, int timeoutMs = 10000) const;

private:
    void writeScript();

    Kind m_kind;
    QJsonArray m_routes;
    bool m_otherCa = false;
    QString m_dir;
    QString m_error;
    quint16 m_port = 0;
    int m_portHold = -1;  // a bound, never listening socket on m_port while the peer is stopped
    std::unique_ptr<QProcess> m_process;
};

} // namespace VelkorTest

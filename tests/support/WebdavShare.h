#pragma once
// A real WebDAV share for the tests: `rclone serve webdav` (Debian's rclone) as a child process
// on a loopback address over HTTPS with Basic authentication, serving a temporary folder below
// the root "/remote.php/webdav". Certificates come from TestCertificates (openssl at test time).
// Each server binds its own port and reports it (rclone's start line in its own log, the front's
// "READY <port>"), so a server of another test is never taken for it; readiness is then proven
// with a PROPFIND that answers 207. Stopped when the object goes.
//
// The cloud worker reaches its share on the scheme's standard port 443: such a share listens on
// a loopback address of its own (never 127.0.0.1:443), so test runs side by side, the demo's
// share and any other program on 127.0.0.1:443 do not meet. A faultable share puts a TLS front
// with switchable faults (tests/peers/webdav_faults.py) before rclone, which then serves plain
// HTTP on 127.0.0.1.

#include "HospitalPeer.h"

#include <QJsonArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace VelkorTest {

class WebdavShare
{
public:
    enum class Certificate {
        Trusted,        // signed by the test CA, names the share's address
        UntrustedCa,    // signed by a CA nobody trusts
        WrongHost,      // signed by the test CA, names another host
        UntrustedChain  // the untrusted certificate followed by its CA's certificate in the chain
    };

    static constexpr const char* RootPath = "/remote.php/webdav";

    WebdavShare(const QString& user, const QString& password, Certificate certificate = Certificate::Trusted);
    ~WebdavShare();

    // Whether the server program is installed; the reason when it is not.
    static bool available(QString* reason);

    bool start();
    void stop();
    QString errorString() const { return m_error; }
    // The address the share listens on (127.0.0.1 unless it has one of its own).
    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    // Listens on port 443, the client's standard port, of a loopback address of its own that is
    // free when the share first starts (before start()). While stopped, the share keeps its
    // address and port bound without listening: connections are refused, and no other server
    // takes them.
    void listenOnStandardPort() { m_standardPort = true; }
    // Serves the folder read-only (before start()): every MKCOL and PUT is refused.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // Puts the front with switchable faults before the share (before start()).
    void setFaultable(bool faultable) { m_faultable = faultable; }
    // The front's fault rules (a list of rule objects as webdav_faults.py describes; empty for
    // none), in force from the next request on.
    bool setFaults(const QJsonArray& rules);
    // The faults that happened, one "<action> <method> <path>" line each, oldest first.
    QStringList faultEvents() const;
    // Kills the share's server at once, as a machine that stops, leaving the front up (which
    // then answers 502); start() brings the server back.
    void crash();
    // The folder served as the share's root.
    QString folder() const { return m_folder; }
    // The PEM file of the certificate the server presents first.
    QString certificateFile() const;
    // The PEM file of the certificate sent after it in the chain (UntrustedChain only).
    QString chainCertificateFile() const;

private:
    bool ready(int timeoutMs);
    bool startOnce();
    // Starts rclone on the port (0: any free one, which it then holds) and waits for its own
    // line that it listens.
    bool startServer(quint16* port, bool tls, const QString& certFile, const QString& keyFile);
    bool startFront(const QString& certFile, const QString& keyFile);
    bool chooseAddress();
    void holdAddress();
    void releaseAddress();

    QString m_user;
    QString m_password;
    Certificate m_certificate;
    QString m_dir;
    QString m_folder;
    QString m_error;
    QString m_host = QStringLiteral("127.0.0.1");
    quint16 m_port = 0;
    quint16 m_serverPort = 0;
    bool m_standardPort = false;
    // The address stays the share's for good once the share has started on it.
    bool m_addressKept = false;
    bool m_readOnly = false;
    bool m_faultable = false;
    int m_addressHold = -1;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QProcess> m_front;
};

} // namespace VelkorTest

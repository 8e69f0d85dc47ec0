#pragma once
// A real WebDAV share for the tests: `rclone serve webdav` (Debian's rclone) as a child process
// on a loopback address over HTTPS with Basic authentication, serving a temporary folder below
// the root "/remote.php/webdav". Certificates come from TestCertificates (openssl at test time);
// readiness is proven with a PROPFIND that answers 207. Stopped when the object goes.

#include "HospitalPeer.h"

#include <QProcess>
#include <QString>
#include <memory>

namespace VelkorTest {

class WebdavShare
{
public:
    enum class Certificate {
        Trusted,        // signed by the test CA, names 127.0.0.1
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
    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return m_port; }
    // Listens on this port instead of a free one (before start(); 443 needs root).
    void setPort(quint16 port) { m_port = port; }
    // Serves the folder read-only (before start()): every MKCOL and PUT is refused.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // The folder served as the share's root.
    QString folder() const { return m_folder; }
    // The PEM file of the certificate the server presents first.
    QString certificateFile() const;
    // The PEM file of the certificate sent after it in the chain (UntrustedChain only).
    QString chainCertificateFile() const;

private:
    bool ready(int timeoutMs);

    QString m_user;
    QString m_password;
    Certificate m_certificate;
    QString m_dir;
    QString m_folder;
    QString m_error;
    quint16 m_port = 0;
    bool m_readOnly = false;
    std::unique_ptr<QProcess> m_process;
};

} // namespace VelkorTest

#pragma once
// The update server of the updater tests: tests/peers/update_server.py (Debian's python3) on
// 127.0.0.1 over HTTPS with the throw-away test certificates, serving the files a test puts
// below root(). "/moved/<path>" answers 302, "/stall/..." and files named "stall-..." never
// answer, missing files 404.

#include "HospitalPeer.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

namespace VelkorTest {

class UpdateServer
{
public:
    using Kind = TestCertificates::Kind;
    explicit UpdateServer(Kind kind = Kind::Trusted);
    ~UpdateServer();

    bool start();
    void stop();
    // The server hangs as a frozen machine does (SIGSTOP): connections are taken by the system
    // and answered by nobody, until resume() (SIGCONT).
    void freeze();
    void resume();
    QString errorString() const { return m_error; }
    // "https://127.0.0.1:<port>/"
    QString baseAddress() const;
    // The folder served as "/".
    QString root() const { return m_dir + "/root"; }
    // Writes a file below root() (folders created as needed).
    bool put(const QString& relativePath, const QByteArray& content) const;
    // Paths of the requests received so far, in order.
    QStringList requests() const;

private:
    Kind m_kind;
    QString m_dir;
    QString m_error;
    quint16 m_port = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace VelkorTest

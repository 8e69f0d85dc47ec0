#pragma once
// A real FTP server for the tests: Debian's pyftpdlib, run by Debian's own interpreter as a
// child process on a loopback address (127.0.0.1 or ::1), with one user who may write, serving a
// temporary folder. The server binds its own port (a free one at the first start, the same one
// after a stop) and names it in its log; readiness is proven by that line of its own process and
// its "220" greeting. Stopped when the object goes.

#include <QProcess>
#include <QString>
#include <memory>

namespace VelkorTest {

class FtpServer
{
public:
    FtpServer(const QString& address, const QString& user, const QString& password);
    ~FtpServer();

    // Whether the interpreter and pyftpdlib are installed; the reason when they are not.
    static bool available(QString* reason);

    bool start();
    void stop();
    QString errorString() const { return m_error; }
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    // The folder served as the root of the user.
    QString folder() const { return m_folder; }
    // What the server logged so far.
    QString log() const;

private:
    bool ready(int timeoutMs);
    // The port named by this process's start line in the log; 0 before it.
    quint16 listeningPort() const;

    QString m_address;
    QString m_user;
    QString m_password;
    QString m_dir;
    QString m_folder;
    QString m_error;
    quint16 m_port = 0;
    qint64 m_logFrom = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace VelkorTest

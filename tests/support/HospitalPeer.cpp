/*
 * Drives a Python web service in a child process, talking to it mostly through files in one
 * folder. Routes, registration and ward data go out as JSON files, recorded requests come back one
 * JSON object per line, and standard output is used for the line that names the port. The folder
 * is made by the first start(), which also writes an empty route list, so scripts are set after
 * it. The certificates come from a shared per-process set that openssl makes on first use.
 */
#include "HospitalPeer.h"

#include "TestEnvironment.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QUuid>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VelkorTest {

// ---- recorded requests ----

QByteArray PeerRequest::header(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return QByteArray();
}

bool PeerRequest::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// ---- certificates ----

TestCertificates& TestCertificates::instance()
{
    // Built on the first call, so openssl runs only in test processes that need certificates; a
    // failed make() is kept and reported through ok(), not tried again.
    static TestCertificates certs;
    return certs;
}

TestCertificates::TestCertificates()
{
    m_dir = TestEnvironment::instance() ? TestEnvironment::instance()->makeTempDir("certificates")
                                        : QDir::tempPath() + "/velkor-test-certificates";
    QDir().mkpath(m_dir);
    m_ok = make();
}

bool TestCertificates::openssl(const QStringList& args)
{
    QProcess p;
    // The file names passed to openssl are relative and resolve in this folder.
    p.setWorkingDirectory(m_dir);
    // Merging the channels puts openssl's error output into the text that readAll() adds to
    // m_error.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("openssl", args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = "openssl " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

static QStringList newKeyArgs()
{
    // Used for CA and server keys alike. "-nodes" leaves the key file unencrypted, so no
    // passphrase has to be supplied when it is loaded.
    return { "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes" };
}

bool TestCertificates::signedServer(const QString& name, const QString& ca, const QString& cn, const QString& san)
{
    // The names and usages go in a separate file handed to the signing step through "-extfile", as
    // the request itself carries only the subject.
    QFile ext(m_dir + "/" + name + ".ext");
    if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = "cannot write " + ext.fileName() + ": " + ext.errorString();
        return false;
    }
    ext.write(QString("subjectAltName=%1\n"
                      "basicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=serverAuth\n")
                  .arg(san)
                  .toUtf8());
    ext.close();
    // Two steps: the first makes a key and a signing request, the second has the CA sign it. The
    // && skips signing when there is no request to sign.
    return openssl(QStringList { "req", "-new" } + newKeyArgs()
               + QStringList { "-keyout", name + ".key", "-out", name + ".csr", "-subj", "/CN=" + cn })
        && openssl({ "x509", "-req", "-in", name + ".csr", "-CA", ca + ".pem", "-CAkey", ca + ".key",
            "-set_serial", QString::number(QDateTime::currentMSecsSinceEpoch()), "-days", "2", "-out",
            name + ".pem", "-extfile", name + ".ext" });
}

bool TestCertificates::make()
{
    const auto makeCa = [this](const QString& name, const QString& cn) {
        return openssl(QStringList { "req", "-x509" } + newKeyArgs()
            + QStringList { "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + cn,
                "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign" });
    };
    // Each bad certificate differs from the good one in a single respect. "wronghost" has the
    // trusted CA but another name, and "untrusted" has the right names but the rogue CA, so a test
    // knows which check refused it. Both CAs must exist before anything is signed.
    return makeCa("ca", "Velkor Test CA") && makeCa("rogue-ca", "Velkor Rogue CA")
        && signedServer("server", "ca", "127.0.0.1", "IP:127.0.0.1,DNS:localhost")
        && signedServer("wronghost", "ca", "wrong.host.test", "DNS:wrong.host.test")
        && signedServer("untrusted", "rogue-ca", "127.0.0.1", "IP:127.0.0.1,DNS:localhost");
}

QString TestCertificates::caCertificate() const
{
    return m_dir + "/ca.pem";
}

static QString kindName(TestCertificates::Kind kind)
{
    switch (kind) {
    case TestCertificates::Kind::Trusted: return "server";
    case TestCertificates::Kind::UntrustedCa: return "untrusted";
    case TestCertificates::Kind::WrongHost: return "wronghost";
    }
    return "server";
}

QString TestCertificates::certificate(Kind kind) const
{
    return m_dir + "/" + kindName(kind) + ".pem";
}

QString TestCertificates::key(Kind kind) const
{
    return m_dir + "/" + kindName(kind) + ".key";
}

bool TestCertificates::certificateFor(Kind kind, const QString& address, QString* certificateFile, QString* keyFile)
{
    if (address == QLatin1String("127.0.0.1") || kind == Kind::WrongHost) {
        *certificateFile = certificate(kind);
        *keyFile = key(kind);
        return m_ok;
    }
    // Colons are replaced to give a plain file name: a trusted certificate for "::1" is stored as
    // "server-__1.pem".
    const QString name = kindName(kind) + "-" + QString(address).replace(QLatin1Char(':'), QLatin1Char('_'));
    *certificateFile = m_dir + "/" + name + ".pem";
    *keyFile = m_dir + "/" + name + ".key";
    // Made by an earlier call for the same kind and address.
    if (QFile::exists(*certificateFile) && QFile::exists(*keyFile))
        return true;
    const QString ca = kind == Kind::UntrustedCa ? QStringLiteral("rogue-ca") : QStringLiteral("ca");
    return m_ok && signedServer(name, ca, address, "IP:" + address);
}

bool TestCertificates::trustTestCa()
{
    TestCertificates& certs = instance();
    if (!certs.ok())
        return false;
    const QList<QSslCertificate> ca = QSslCertificate::fromPath(certs.caCertificate(), QSsl::Pem);
    if (ca.isEmpty())
        return false;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    // Checked first so that repeated calls do not add the same CA again.
    if (!conf.caCertificates().contains(ca.first())) {
        conf.addCaCertificates(ca);
        QSslConfiguration::setDefaultConfiguration(conf);
    }
    return true;
}

// ---- the peer process ----

HospitalPeer::HospitalPeer(Kind kind)
    : m_kind(kind)
{
}

HospitalPeer::~HospitalPeer()
{
    // stop() binds the port again to hold it, so the holding socket can be closed only after this
    // call.
    stop();
    if (m_portHold >= 0)
        ::close(m_portHold);
}

void HospitalPeer::freeze()
{
    // The state check matters beyond saving a call: processId() is 0 when nothing runs, and kill()
    // with 0 would signal the test's own process group.
    if (m_process && m_process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_process->processId()), SIGSTOP);
}

void HospitalPeer::thaw()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        ::kill(pid_t(m_process->processId()), SIGCONT);
}

void HospitalPeer::stop()
{
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // SIGKILL also ends a peer stopped by freeze(), whereas SIGTERM would stay pending until
        // thaw().
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
    // Held without SO_REUSEADDR and without listening: connections are refused, and neither a
    // server picking a free port nor one binding this port can take it before start().
    if (m_port != 0 && m_portHold < 0) {
        // Reached only when a port is known and not yet held, so a second stop() leaves the
        // existing socket alone.
        m_portHold = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_portHold >= 0 && ::bind(m_portHold, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(m_portHold);
            m_portHold = -1;
        }
    }
}

bool HospitalPeer::start()
{
    TestCertificates& certs = TestCertificates::instance();
    if (!certs.ok()) {
        m_error = "no test certificates: " + certs.error();
        return false;
    }
    // A restart after stop() keeps the folder (routes, registration, recorded requests) and the port.
    if (m_dir.isEmpty()) {
        // Done once per object. Running setRoutes() here puts a script file in place before the
        // peer first starts, and skipping it on a restart keeps the earlier routes.
        m_dir = TestEnvironment::instance()->makeTempDir("hospital-peer-" + QUuid::createUuid().toString(QUuid::Id128));
        setRoutes({});
    }

    // The holding socket must be closed before the child starts, or the child could not bind the
    // port.
    if (m_portHold >= 0) {
        ::close(m_portHold);
        m_portHold = -1;
    }
    m_process.reset(new QProcess);
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    const QString script = TestEnvironment::sourcePath("tests/peers/hospital_peer.py");
    // Both certificates are handed over at launch, so useOtherCaCertificate() can switch between
    // them through the script file without a restart.
    QStringList arguments { script, "--cert", certs.certificate(m_kind), "--key", certs.key(m_kind), "--dir", m_dir,
                            "--other-cert", certs.certificate(Kind::UntrustedCa),
                            "--other-key", certs.key(Kind::UntrustedCa) };
    if (m_port != 0)
        arguments << "--port" << QString::number(m_port);
    m_process->start("/usr/bin/python3", arguments);
    if (!m_process->waitForStarted(10000)) {
        m_error = "python3 did not start: " + m_process->errorString();
        return false;
    }
    QDeadlineTimer deadline(15000);
    QByteArray out;
    // Waits in slices of 200 ms so that a peer that exits early is noticed well before the 15
    // seconds are up.
    while (!out.contains('\n') && !deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning)
            break;
        m_process->waitForReadyRead(200);
        out += m_process->readAllStandardOutput();
    }
    const QByteArray line = out.left(out.indexOf('\n')).trimmed();
    if (!line.startsWith("READY ")) {
        m_error = "peer not ready: " + QString::fromLocal8Bit(out + m_process->readAllStandardError());
        return false;
    }
    // "READY 41234" gives 41234 after the six leading characters; text that is not a number gives
    // 0 and start() fails.
    m_port = quint16(line.mid(6).toUInt());
    return m_port != 0;
}

QString HospitalPeer::baseAddress() const
{
    return QString("https://127.0.0.1:%1/wsDev/").arg(m_port);
}

void HospitalPeer::setRoutes(const QList<PeerRoute>& routes)
{
    QJsonArray list;
    for (const PeerRoute& r : routes) {
        QJsonObject route { { "method", QString::fromLatin1(r.method) }, { "path", r.path },
            { "status", r.status }, { "body", QString::fromUtf8(r.body) },
            { "content_type", QString::fromLatin1(r.contentType) }, { "delay_ms", r.delayMs }, { "close", r.close } };
        // The optional members are written only when used. A bodyBytes of -1 leaves out both size
        // members, while 0 still asks for an empty generated body.
        if (r.epochSeconds)
            route.insert("epoch_offset_s", double(r.epochOffsetSeconds));
        if (r.bodyBytes >= 0) {
            route.insert("body_bytes", double(r.bodyBytes));
            route.insert("announce", r.announceLength);
        }
        list.append(route);
    }
    // The new list replaces the old one whole and is kept, so that a later certificate switch
    // writes the same routes again.
    m_routes = list;
    writeScript();
}

void HospitalPeer::useOtherCaCertificate(bool other)
{
    m_otherCa = other;
    writeScript();
}

void HospitalPeer::writeScript()
{
    QJsonObject script { { "routes", m_routes } };
    if (m_otherCa)
        script.insert("certificate", "other");
    // QSaveFile writes to a temporary file and renames it on commit(), so the running peer reads
    // either the old script or the new one, never half of it.
    QSaveFile f(m_dir + "/script.json");
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(script).toJson());
        f.commit();
    }
}

void HospitalPeer::setRegistration(const PeerRegistration& r)
{
    const QJsonObject registration { { "base", "/wsDev/" }, { "pass_code", r.passCode }, { "device_id", r.deviceId },
        { "device_name", r.deviceName }, { "device_password", r.devicePassword },
        { "expires_in", double(r.expiresIn) }, { "epoch", r.epoch },
        { "guarded", QJsonArray::fromStringList(r.guarded) } };
    QSaveFile f(m_dir + "/registration.json");
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(registration).toJson());
        f.commit();
    }
}

bool HospitalPeer::setWard(const QString& wardFile)
{
    const QString target = m_dir + "/ward.json";
    // QFile::copy() does not overwrite, so the old ward has to go first. With an empty name the
    // removal is all that happens, and the result is true.
    QFile::remove(target);
    return wardFile.isEmpty() || QFile::copy(wardFile, target);
}

void HospitalPeer::answer(const QString& path, int status, const QByteArray& body, const QByteArray& contentType)
{
    PeerRoute r;
    r.path = path;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    // This drops the routes set before; a test that needs several passes them to setRoutes()
    // together.
    setRoutes({ r });
}

QList<PeerRequest> HospitalPeer::requests() const
{
    QList<PeerRequest> result;
    QFile f(m_dir + "/requests.jsonl");
    // No file means that nothing has been recorded yet, or nothing since clearRequests().
    if (!f.open(QIODevice::ReadOnly))
        return result;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        // An incomplete line does not parse and yields an empty object. It is not lost, since the
        // next call reads the file from the beginning again.
        if (o.isEmpty())
            continue;  // a line still being written
        PeerRequest r;
        r.method = o.value("method").toString().toLatin1();
        r.target = o.value("target").toString();
        r.path = o.value("path").toString();
        r.query = o.value("query").toString();
        for (const QJsonValue& h : o.value("headers").toArray()) {
            const QJsonArray pair = h.toArray();
            r.headers.append({ pair.at(0).toString().toLatin1(), pair.at(1).toString().toLatin1() });
        }
        // The body travels as Base64, so bytes that are not valid text survive the JSON line
        // unchanged.
        r.body = QByteArray::fromBase64(o.value("body_b64").toString().toLatin1());
        for (const QJsonValue& p : o.value("problems").toArray())
            r.problems.append(p.toString());
        result.append(r);
    }
    return result;
}

void HospitalPeer::clearRequests()
{
    QFile::remove(m_dir + "/requests.jsonl");
}

bool HospitalPeer::waitForRequests(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // The count is checked before the deadline, so requests already recorded satisfy even a
    // time-out of 0.
    while (requests().size() < count) {
        if (deadline.hasExpired())
            return false;
        // qWait() keeps the event loop running, without which a client living in this thread could
        // not send the awaited requests.
        QTest::qWait(20);
    }
    return true;
}

} // namespace VelkorTest

/*
 * Drives a whole-path run: units, share and firmware server come first, start() hands their links
 * and addresses to the program, and the test then follows the step lines the program prints.
 * start() reads the links and servers at the moment of the call, so what is added later is not in
 * the settings of that run. step() and waitEnd() both rest on waitStep(), and m_consumed carries
 * the reading position from one call to the next. Setup methods that fail leave the reason in
 * m_error.
 */
#include "EndToEndPathRig.h"

#include "HospitalPeer.h"
#include "TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtTest/QtTest>

#include <csignal>

namespace VelkorTest {

namespace {
// One step line as the program writes it; the detail may be empty.
const QRegularExpression& stepLine()
{
    // Multiline mode lets ^ and $ match at each line of the collected output. "E2E scan ok 2
    // units" yields "scan", "ok" and "2 units"; a carriage return at the end stays out of the
    // detail.
    static const QRegularExpression line(QStringLiteral("^E2E (\\S+) (ok|failed)(?: ([^\\r\\n]*))?\\r?$"),
                                         QRegularExpression::MultilineOption);
    return line;
}
} // namespace

EndToEndPathRig::EndToEndPathRig(const QString& edition, const QString& model, const QString& shotFolder)
    : m_edition(edition)
    , m_model(model)
{
    const QString build = qEnvironmentVariable("VELKOR_BINARY_DIR");
    // Without VELKOR_BINARY_DIR the screenshots land in the temporary folder and vanish with it,
    // unless that folder is kept.
    m_shotDir = (build.isEmpty() ? m_dir.path() : build) + "/screenshots/" + shotFolder;
    // Emptied first, so that screenshots of an earlier run are not mistaken for this one's.
    QDir(m_shotDir).removeRecursively();
    QDir().mkpath(m_shotDir);
    // VELKOR_E2E_KEEP_HOME keeps the program's home and the rig's files for a look afterwards.
    if (qEnvironmentVariableIsSet("VELKOR_E2E_KEEP_HOME"))
        m_dir.setAutoRemove(false);
    m_program = std::make_unique<VelkorProcess>(m_dir.path() + "/home");
    m_program->setProgram("Velkor-" + edition);
    // Standard error joins standard output, so the step lines and messages are read as one stream.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

EndToEndPathRig::~EndToEndPathRig()
{
    // A program still running here is killed without a goodbye; terminate() is the orderly way. It
    // has to be gone before the units and servers it uses are released.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
    // The program's output beside the screenshots, for a look after the run.
    if (m_output) {
        QFile log(m_shotDir + "/program.log");
        if (log.open(QIODevice::WriteOnly | QIODevice::Truncate))
            log.write(output().toUtf8());
    }
    m_units.clear();
    m_share.reset();
    m_firmware.reset();
}

UnitSimulator* EndToEndPathRig::addUnit(quint64 serial)
{
    auto unit = std::make_unique<UnitSimulator>();
    unit->state().serial = serial;
    unit->state().firmware = oldFirmware();
    // The serial is written in hexadecimal: 255 gives the links "unit-ff" and "bootloader-ff".
    const QString name = QString::number(serial, 16);
    UnitBootloader& bootloader = unit->bootloader();
    bootloader.unitLink = m_dir.path() + "/unit-" + name;
    bootloader.bootloaderLink = m_dir.path() + "/bootloader-" + name;
    bootloader.firmwareAfterFlash = newFirmware();
    // QFile::link() does not replace an existing name, so a second unit with the same serial fails
    // while the first one's link is in place.
    if (!unit->openPty() || !QFile::link(unit->slavePath(), bootloader.unitLink)) {
        m_error = "unit " + name + ": " + unit->errorString();
        return nullptr;
    }
    // Recorded after the unit has come up, so start() does not offer the program a link that leads
    // nowhere.
    m_links << bootloader.unitLink;
    m_bootloaderLinks << bootloader.bootloaderLink;
    m_units.push_back(std::move(unit));
    // The rig keeps ownership. The pointer stays valid when more units are added, because the
    // vector moves the owning pointers and not the units.
    return m_units.back().get();
}

bool EndToEndPathRig::startShare()
{
    if (!WebdavShare::available(&m_error))
        return false;
    // No credentials: the program's user and password settings stay empty.
    m_share = std::make_unique<WebdavShare>(QString(), QString());
    m_share->listenOnStandardPort();
    if (!m_share->start()) {
        m_error = "share: " + m_share->errorString();
        return false;
    }
    return true;
}

bool EndToEndPathRig::startFirmwareServer()
{
    m_firmware = std::make_unique<UpdateServer>();
    // The index lists the images oldest first; the last line names the newest.
    const QString folder = "release_" + m_edition + "/" + m_model + "/";
    // For model "B4MT" this gives "ZazuvoreVedidevu_190404160238B4MT.bin".
    const QString image = "ZazuvoreVedidevu_" + QString::fromLatin1(newFirmware()) + ".bin";
    // Random content differs from run to run, so a test has to compare against firmwareImage() and
    // not against fixed bytes.
    m_image.resize(6000);
    for (int i = 0; i < m_image.size(); ++i)
        m_image[i] = char(QRandomGenerator::global()->generate());
    // The digest file below follows the form of sha256sum: the hex digest, two spaces, the file
    // name.
    const QByteArray digest = QCryptographicHash::hash(m_image, QCryptographicHash::Sha256).toHex();
    const bool written
        = m_firmware->put(folder + "index.txt",
                          "ZazuvoreVedidevu_" + oldFirmware() + ".bin\n" + image.toLatin1() + "\n")
          && m_firmware->put(folder + image, m_image)
          && m_firmware->put(folder + image + ".sha256", digest + "  " + image.toLatin1() + "\n");
    if (!written) {
        m_error = "firmware files not written";
        return false;
    }
    if (!m_firmware->start()) {
        m_error = "firmware server: " + m_firmware->errorString();
        return false;
    }
    return true;
}

QString EndToEndPathRig::storage() const
{
    return m_program->storagePath(m_edition);
}

QString EndToEndPathRig::shareFolder() const
{
    // storage() ends in "/", for which fileName() would be empty. cleanPath() removes the slash
    // first, so "/a/b/" gives "b".
    return m_share ? m_share->folder() + "/" + QFileInfo(QDir::cleanPath(storage())).fileName() : QString();
}

bool EndToEndPathRig::start(const QStringList& script, const QVariantMap& extraSettings)
{
    const QString scriptFile = m_dir.path() + "/script.txt";
    QFile file(scriptFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write((script.join('\n') + '\n').toUtf8()) < 0) {
        m_error = "script not written";
        return false;
    }
    file.close();
    // Without a firmware server or a share, loopback values take their place and the cloud sync is
    // switched off.
    QVariantMap settings {
        { "Interfaces/ExtraSerialPorts", m_links },
        { "Updater/ExtraBootloaderPorts", m_bootloaderLinks },
        { "Updater/FirmwareUrl",
          m_firmware ? m_firmware->baseAddress() : QString(TestEnvironment::kLoopbackUpdateUrl) },
        { "Updater/HostSoftwareUrl", QString(TestEnvironment::kLoopbackUpdateUrl) },
        { "CloudSync/Enabled", m_share ? "true" : "false" },
        { "CloudSync/UseHTTPS", "true" },
        { "CloudSync/User", "" },
        { "CloudSync/AddressFTP", m_share ? m_share->host() : QStringLiteral("127.0.0.1") },
        { "Logging/WriteLogToStdOut", "true" },
        { "Logging/LoggingFilter", "*.debug=false" },
        { "Gui/GuiShowWelcomeScreen", "false" },
    };
    // insert() replaces the value of an existing key, so a test's own settings win over the ones
    // above.
    for (auto it = extraSettings.cbegin(); it != extraSettings.cend(); ++it)
        settings.insert(it.key(), it.value());
    m_program->presetSettings(settings);
    m_program->setEnvironmentValue("VELKOR_E2E_SCRIPT", scriptFile);
    m_program->setEnvironmentValue("VELKOR_E2E_SHOT_DIR", m_shotDir);
    m_program->setEnvironmentValue("VELKOR_EXTRA_CA_CERTS", TestCertificates::instance().caCertificate());
    // The real window on the test's X server (Xvfb), so screenshots show the screen.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        m_program->setEnvironmentValue("QT_QPA_PLATFORM", "xcb");
    // A program started again (the rig may start it more than once) is read from its first line.
    m_output = std::make_unique<ProcessOutput>(m_process);
    m_consumed = 0;
    // Stays -1 until terminate() has seen the program end by itself.
    m_exitCode = -1;
    m_program->start(m_process, {});
    if (!m_process.waitForStarted(30000)) {
        m_error = "program did not start: " + m_process.errorString();
        return false;
    }
    return true;
}

QString EndToEndPathRig::output()
{
    return m_output ? m_output->text() : QString();
}

EndToEndPathRig::StepResult EndToEndPathRig::waitStep(const QString& name, int timeoutMs)
{
    StepResult result;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QString text = output();
        // The search begins where the last match ended, just before its line break, so the same
        // line cannot match twice.
        const QRegularExpressionMatch match = stepLine().match(text, m_consumed);
        if (match.hasMatch()) {
            m_consumed = match.capturedEnd();
            result.seen = true;
            result.ok = match.captured(1) == name && match.captured(2) == QLatin1String("ok");
            result.detail = match.captured(3).trimmed();
            // Another step's line is used up as well and counts as seen but not ok. Waiting for
            // "sync" when "E2E scan ok 2 units" comes gives the detail "step scan ok: 2 units".
            if (match.captured(1) != name)
                result.detail = "step " + match.captured(1) + " " + match.captured(2) + ": " + result.detail;
            return result;
        }
        // Checked after the search, so a step line that came in shortly before the program ended
        // is still found.
        if (clock.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning) {
            result.detail = m_process.state() == QProcess::NotRunning ? "program ended" : "no line in time";
            return result;
        }
        // Runs the event loop, which the simulated units need to answer the program; a plain sleep
        // would stall them.
        QTest::qWait(50);
    }
}

EndToEndPathRig::StepResult EndToEndPathRig::step(const QString& name, int seconds)
{
    const StepResult result = waitStep(name, seconds * 1000);
    if (!result.seen || !result.ok)
        qWarning().noquote() << tail();
    return result;
}

bool EndToEndPathRig::waitEnd(int timeoutMs)
{
    // "end" is read like a step, so the lines of the steps before it must have been taken already;
    // otherwise the first of them makes this false.
    const StepResult end = waitStep(QStringLiteral("end"), timeoutMs);
    return end.seen && end.ok;
}

bool EndToEndPathRig::terminate(int timeoutMs)
{
    // A program that ended before the signal counts as a failure, whatever its exit status was.
    if (m_process.state() == QProcess::NotRunning)
        return false;
    ::kill(pid_t(m_process.processId()), SIGTERM);
    QElapsedTimer clock;
    clock.start();
    // The units answer while the program says goodbye to them.
    while (m_process.state() != QProcess::NotRunning && clock.elapsed() < timeoutMs)
        QTest::qWait(50);
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
        return false;
    }
    output();
    m_exitCode = m_process.exitCode();
    // Both parts are needed: a program that dies from the signal instead of handling it is no
    // normal exit, and its exit code then means nothing.
    return m_process.exitStatus() == QProcess::NormalExit && m_exitCode == 0;
}

} // namespace VelkorTest

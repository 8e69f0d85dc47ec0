#include "VelkorProcess.h"

#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace VelkorTest {

QStringList VelkorRun::outputLines() const
{
    QString text = standardOutput;
    text.replace("\r\n", "\n");
    return text.split('\n');
}

VelkorProcess::VelkorProcess(const QString& home)
    : m_home(QDir::cleanPath(home))
{
    for (const char* sub : { ".config", ".local/share", ".cache", "Documents", "work", "runtime", "backlight", "gpio" })
        QDir().mkpath(m_home + "/" + sub);
    QFile::setPermissions(m_home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The hospital edition switches the updaters on: a run never resolves the built-in update host.
    presetSettings({ { QStringLiteral("Updater/HostSoftwareUrl"), QString(TestEnvironment::kLoopbackUpdateUrl) },
                     { QStringLiteral("Updater/FirmwareUrl"), QString(TestEnvironment::kLoopbackUpdateUrl) } });
}

QString VelkorProcess::binary(const QString& program)
{
    const QString dir = qEnvironmentVariable("VELKOR_BINARY_DIR");
    return dir.isEmpty() ? QString() : dir + "/" + program;
}

QString VelkorProcess::settingsFile() const
{
    return m_home + "/.config/Velkor/Velkor.ini";
}

QString VelkorProcess::storagePath() const
{
    return storagePath(QStringLiteral("BRIXO"));
}

QString VelkorProcess::storagePath(const QString& edition) const
{
    return m_home + "/Documents/Velkor" + edition + "/Storage/";
}

QProcessEnvironment VelkorProcess::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", m_home);
    env.insert("XDG_CONFIG_HOME", m_home + "/.config");
    env.insert("XDG_DATA_HOME", m_home + "/.local/share");
    env.insert("XDG_CACHE_HOME", m_home + "/.cache");
    env.insert("XDG_DOCUMENTS_DIR", m_home + "/Documents");
    env.insert("XDG_RUNTIME_DIR", m_home + "/runtime");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_QUICK_BACKEND", "software");
    // The display backlight files, in place of the device's sysfs folder.
    env.insert("VELKOR_BACKLIGHT_ROOT", m_home + "/backlight");
    // The bedside monitor's GPIO pins: a test's temporary sysfs tree when it installed one, else
    // a folder of the home (the pins then fail), never the machine's own pins.
    if (!env.contains("VELKOR_GPIO_ROOT"))
        env.insert("VELKOR_GPIO_ROOT", m_home + "/gpio");
    // No settle waits of the hardware layer unless the test asks for other timings.
    if (!env.contains("VELKOR_HOSPITAL_TIMING"))
        env.insert("VELKOR_HOSPITAL_TIMING", "halSettleMs=0");
    // The cloud worker checks only loopback hosts: the default share host is never looked up.
    env.insert("VELKOR_CLOUD_LOOPBACK_ONLY", "1");
    env.remove("QT_LOGGING_RULES");
    env.remove("QT_IM_MODULE");
    for (auto it = m_extra.cbegin(); it != m_extra.cend(); ++it) {
        if (it.value().isEmpty())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    // An offscreen program has no use for the test's X display: given one, Qt's offscreen
    // platform opens it for OpenGL and loads the GL stack that the test environment keeps out.
    if (env.value("QT_QPA_PLATFORM") == "offscreen")
        env.remove("DISPLAY");
    return env;
}

QString VelkorProcess::noOpenGlWarning()
{
    return QStringLiteral("QXcbIntegration: Cannot create platform OpenGL context, neither GLX nor EGL are enabled");
}

void VelkorProcess::presetSettings(const QVariantMap& values) const
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
}

void VelkorProcess::start(QProcess& process, const QStringList& arguments) const
{
    process.setProcessEnvironment(environment());
    process.setWorkingDirectory(m_home + "/work");
    process.start(binary(m_program), arguments);
}

VelkorRun VelkorProcess::run(const QStringList& arguments, int timeoutMs, const QByteArray& standardInput) const
{
    QProcess process;
    start(process, arguments);
    VelkorRun result;
    process.waitForStarted();
    if (!standardInput.isNull()) {
        process.write(standardInput);
        process.closeWriteChannel();
    }
    result.finished = process.waitForFinished(timeoutMs);
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    result.exitStatus = process.exitStatus();
    result.exitCode = process.exitCode();
    result.standardOutput = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

} // namespace VelkorTest

#include "TestEnvironment.h"

#include "Helper.h"
#include "VelkorHelper.h"
#include "Security/SettingsKey.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QtGlobal>

namespace VelkorTest {

static TestEnvironment* s_instance = nullptr;

TestEnvironment::TestEnvironment()
    : m_root(new QTemporaryDir(QDir::tempPath() + "/velkor-test-XXXXXX"))
{
    const QString root = m_root->path();
    QDir(root).mkpath("home/.config");
    QDir(root).mkpath("home/.local/share");
    QDir(root).mkpath("home/.cache");
    QDir(root).mkpath("home/Documents");
    QDir(root).mkpath("work");
    QDir(root).mkpath("runtime");
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    qputenv("HOME", (root + "/home").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + "/home/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + "/home/.local/share").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + "/home/.cache").toLocal8Bit());
    qputenv("XDG_DOCUMENTS_DIR", (root + "/home/Documents").toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toLocal8Bit());
    qunsetenv(SettingsKey::environmentVariable());
    m_oldCwd = QDir::currentPath();
    QDir::setCurrent(root + "/work");
    s_instance = this;
}

TestEnvironment::~TestEnvironment()
{
    QDir::setCurrent(m_oldCwd);
    if (qEnvironmentVariableIsSet("VELKOR_KEEP_TEST_DIRS"))
        m_root->setAutoRemove(false);
    s_instance = nullptr;
}

TestEnvironment* TestEnvironment::instance() { return s_instance; }

QString TestEnvironment::home() const { return m_root->path() + "/home"; }
QString TestEnvironment::configHome() const { return home() + "/.config"; }
QString TestEnvironment::documents() const { return home() + "/Documents"; }
QString TestEnvironment::workDir() const { return m_root->path() + "/work"; }
QString TestEnvironment::settingsFile() const { return configHome() + "/Velkor/Velkor.ini"; }
QString TestEnvironment::keyFile() const { return SettingsKey::keyFilePath(); }

void TestEnvironment::initHelpers()
{
    Helper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
    VelkorHelper::getInstance()->setCompanyAndProduct("Velkor", "Velkor");
}

void TestEnvironment::clearSettings()
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Velkor", "Velkor");
    s.clear();
    s.sync();
    Helper::basePathChanged();
}

QString TestEnvironment::sourcePath(const QString& relative)
{
    return QStringLiteral(VELKOR_SOURCE_DIR) + "/" + relative;
}

QString TestEnvironment::makeTempDir(const QString& name)
{
    const QString path = m_root->path() + "/tmp/" + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

} // namespace VelkorTest

/*
 * Loads the 64-bit settings key from a text file of hexadecimal digits, or creates that file with
 * a random value, and keeps the key in memory. Zero stands for "no key" throughout, so it is
 * neither accepted from a file nor generated. The shared state is guarded by s_keyMutex, which
 * defaultKey also holds during the file work, so two threads cannot each create a key.
 */
#include "SettingsKey.h"

#include "SafeSaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtDebug>

namespace {
QMutex s_keyMutex;
bool s_loaded = false;
bool s_warned = false;
quint64 s_key = 0;

// Surrounding white space is trimmed, so "00000000000000ff\n" gives 255. *key is left untouched on
// failure.
bool readKey(const QString& path, quint64* key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool ok = false;
    const quint64 value = QString::fromLatin1(f.readAll()).trimmed().toULongLong(&ok, 16);
    if (!ok || value == 0)
        return false;
    *key = value;
    return true;
}

bool createKey(const QString& path, quint64* key)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    quint64 value = 0;
    while (value == 0)
        value = QRandomGenerator::system()->generate64();
    SafeSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // The rights are narrowed before the key is written, so its digits are not first put into a
    // file with wider rights.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The value is padded to 16 digits: 255 is written as 00000000000000ff.
    f.write(QByteArray::number(value, 16).rightJustified(16, '0') + "\n");
    // The key is handed out only after the commit succeeded. Otherwise settings could be encrypted
    // with a key that is gone after a restart.
    if (!f.commitChecked())
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    *key = value;
    return true;
}
} // namespace

QString SettingsKey::keyFilePath()
{
    const QString env = qEnvironmentVariable(environmentVariable());
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Velkor/settings.key";
}

quint64 SettingsKey::defaultKey()
{
    QMutexLocker lock(&s_keyMutex);
    if (s_loaded)
        return s_key;
    const QString path = keyFilePath();
    quint64 key = 0;
    bool ok = false;
    // An existing file that cannot be read or parsed is not replaced: a new key would make the
    // settings encrypted with the old one unreadable.
    if (QFileInfo::exists(path))
        ok = readKey(path, &key);
    else
        ok = createKey(path, &key);
    if (ok) {
        s_key = key;
        s_loaded = true;
        return s_key;
    }
    // A failure is not cached, so later calls try the file again, but the warning is not repeated
    // until reset().
    if (!s_warned) {
        s_warned = true;
        qWarning().noquote() << "Settings key file" << path << "cannot be read or created; encrypted settings are unavailable.";
    }
    return 0;
}

void SettingsKey::reset()
{
    QMutexLocker lock(&s_keyMutex);
    s_loaded = false;
    s_warned = false;
    s_key = 0;
}

#pragma once
// Archive checks of the cloud tests, made outside QuaZip: Python's zipfile (tests/peers/
// cloud_archives.py) lists, reads and makes archives, Debian's `unzip -t` tests them; and a
// snapshot of a folder tree (every file's bytes, every folder, every link's target) to prove
// that nothing changed.

#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>

namespace CloudTest {

inline QByteArray runTool(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        if (exitCode)
            *exitCode = -1;
        return QByteArray();
    }
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return p.readAllStandardOutput();
}

inline QString archiveScript()
{
    return VelkorTest::TestEnvironment::sourcePath(QStringLiteral("tests/peers/cloud_archives.py"));
}

struct ListedEntry
{
    QString name;
    qint64 size = 0;
    QByteArray sha256;
    bool zip64 = false;
};

// The entries as Python's zipfile reads them; false when it cannot read the archive or its test fails.
inline bool pythonList(const QString& archive, QList<ListedEntry>* entries)
{
    int code = 0;
    const QByteArray out = runTool(QStringLiteral("/usr/bin/python3"), { archiveScript(), QStringLiteral("list"), archive }, &code);
    if (code != 0)
        return false;
    const QJsonObject o = QJsonDocument::fromJson(out).object();
    entries->clear();
    for (const QJsonValue& v : o.value("entries").toArray()) {
        const QJsonObject e = v.toObject();
        entries->append({ e.value("name").toString(), qint64(e.value("size").toDouble()),
                          e.value("sha256").toString().toLatin1(), e.value("zip64").toBool() });
    }
    return o.value("ok").toBool();
}

inline QStringList names(const QList<ListedEntry>& entries)
{
    QStringList n;
    for (const ListedEntry& e : entries)
        n << e.name;
    return n;
}

inline bool pythonMake(const QString& archive, const QJsonArray& layout)
{
    int code = 0;
    runTool(QStringLiteral("/usr/bin/python3"),
            { archiveScript(), QStringLiteral("make"), archive, QString::fromUtf8(QJsonDocument(layout).toJson(QJsonDocument::Compact)) },
            &code);
    return code == 0;
}

// Debian's unzip tests every entry of the archive.
inline bool unzipTest(const QString& archive)
{
    int code = 0;
    runTool(QStringLiteral("unzip"), { QStringLiteral("-t"), QStringLiteral("-q"), archive }, &code);
    return code == 0;
}

inline QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

inline QByteArray fileSha256(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

// Relative path -> "dir", "link:<target>" or the file's SHA-256; hidden entries included.
inline QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(root).relativeFilePath(path);
        if (info.isSymLink())
            tree.insert(relative, "link:" + info.symLinkTarget().toUtf8());
        else if (info.isDir())
            tree.insert(relative, "dir");
        else
            tree.insert(relative, fileSha256(path));
    }
    return tree;
}

inline bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

} // namespace CloudTest

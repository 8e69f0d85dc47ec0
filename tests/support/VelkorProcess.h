#pragma once
// Runs the built Velkor program as a child process with a home folder of its own, offscreen
// with the software Qt Quick backend (or on the test's X display when a test asks for "xcb"),
// without the GL stack, and collects its exit and output.

#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace VelkorTest {

struct VelkorRun
{
    bool finished = false;      // ended within the time allowed
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    int exitCode = -1;
    QString standardOutput;
    QString standardError;

    // Output lines without their line ends (the message handler ends lines in CR LF).
    QStringList outputLines() const;
};

class VelkorProcess
{
public:
    // `home` is created when missing; HOME, the XDG folders and the working folder of the
    // child lie below it.
    explicit VelkorProcess(const QString& home);

    // The program built next to the tests (VELKOR_BINARY_DIR of the test registration):
    // "Velkor" (the configured edition) or another edition's program such as "Velkor-MIRVO".
    static QString binary(const QString& program = QStringLiteral("Velkor"));
    // The program start() and run() use; "Velkor" unless set.
    void setProgram(const QString& program) { m_program = program; }

    QString home() const { return m_home; }
    QString settingsFile() const;              // the child's INI file
    QString storagePath() const;               // base path of the default storage session
    // The same for another edition (its code, such as "MIRVO").
    QString storagePath(const QString& edition) const;
    QProcessEnvironment environment() const;
    // The line a program on the xcb platform prints at start in the tests' environment, which
    // keeps the GL stack out (TestEnvironment): the web view's preparation asks for an OpenGL
    // context that the platform then cannot give. A check for Qt's warnings takes it as the
    // environment's, not the program's.
    static QString noOpenGlWarning();

    // Environment values of the child on top of (or, for the offscreen platform, in place of)
    // the ones above; an empty value removes the variable.
    void setEnvironmentValue(const QString& name, const QString& value) { m_extra.insert(name, value); }

    // Writes settings into the child's settings file before it starts.
    void presetSettings(const QVariantMap& values) const;

    // Runs the program to its end; an unfinished child is killed after timeoutMs. A non-null
    // `standardInput` is written to the child's standard input, which is then closed.
    VelkorRun run(const QStringList& arguments, int timeoutMs = 60000, const QByteArray& standardInput = QByteArray()) const;

    // Starts the program and leaves it running; the caller ends it.
    void start(QProcess& process, const QStringList& arguments) const;

private:
    QString m_home;
    QString m_program = QStringLiteral("Velkor");
    QMap<QString, QString> m_extra;
};

} // namespace VelkorTest

#pragma once
// Stub scripts for the system programs the Wi-Fi bridge code runs ("ping", "ip", "iwconfig"), in a
// folder put first on PATH. Each call appends one line to "<name>.calls" in that folder: its
// arguments and the LC_ALL it saw. It prints "<name>.out" when that exists, and with
// "<name>.sleep" it sleeps that many seconds instead (a program that hangs).

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QStringList>

class StubPrograms
{
public:
    StubPrograms()
        : m_dir(VelkorTest::TestEnvironment::instance()->makeTempDir(QStringLiteral("stubbin")))
    {
        for (const char* name : { "ping", "ip", "iwconfig" }) {
            const QString path = m_dir + QLatin1Char('/') + QLatin1String(name);
            QFile script(path);
            if (script.open(QIODevice::WriteOnly)) {
                script.write(QByteArrayLiteral("#!/bin/sh\n"
                                               "dir=$(dirname \"$0\")\n"
                                               "name=$(basename \"$0\")\n"
                                               "printf '%s LC_ALL=%s\\n' \"$*\" \"$LC_ALL\" >> \"$dir/$name.calls\"\n"
                                               "if [ -f \"$dir/$name.sleep\" ]; then exec sleep \"$(cat \"$dir/$name.sleep\")\"; fi\n"
                                               "if [ -f \"$dir/$name.out\" ]; then cat \"$dir/$name.out\"; fi\n"
                                               "exit 0\n"));
                script.close();
                script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            }
        }
        qputenv("PATH", (m_dir + QLatin1Char(':')).toLocal8Bit() + qgetenv("PATH"));
    }

    void setOutput(const QString& program, const QByteArray& output) { write(program + ".out", output); }
    void setSleep(const QString& program, int seconds) { write(program + ".sleep", QByteArray::number(seconds)); }
    void reset()
    {
        for (const QString& file : QDir(m_dir).entryList({ "*.calls", "*.out", "*.sleep" }, QDir::Files))
            QFile::remove(m_dir + QLatin1Char('/') + file);
    }
    // One line per call: the arguments, then " LC_ALL=<value>".
    QStringList calls(const QString& program) const
    {
        QFile file(m_dir + QLatin1Char('/') + program + ".calls");
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Five echo replies of the system's "ping" with these times.
    static QByteArray pingOutput(const QStringList& times)
    {
        QByteArray out = "PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n";
        int seq = 1;
        for (const QString& time : times)
            out += "64 bytes from 127.0.0.1: icmp_seq=" + QByteArray::number(seq++) + " ttl=64 time=" + time.toLatin1() + "\n";
        out += "\n--- 127.0.0.1 ping statistics ---\n5 packets transmitted, " + QByteArray::number(times.size())
                + " received, 0% packet loss, time 815ms\nrtt min/avg/max/mdev = 0.250/0.500/0.750/0.158 ms\n";
        return out;
    }

private:
    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir + QLatin1Char('/') + name);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    QString m_dir;
};

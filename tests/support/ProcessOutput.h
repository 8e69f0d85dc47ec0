#pragma once
// The standard output of a running program, read as it comes: whole text, waits for a line, and
// the sample numbers up to which the bed measurement's saves completed, and the sample count they
// reported.

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QtTest/QtTest>

namespace VelkorTest {

class ProcessOutput
{
public:
    explicit ProcessOutput(QProcess& process) : m_process(process) {}

    QString text()
    {
        m_text += QString::fromLocal8Bit(m_process.readAllStandardOutput());
        return m_text;
    }
    bool contains(const QString& line) { return text().contains(line); }
    // Waits (running the event loop) until the output holds `line`, or the program ended.
    bool waitFor(const QString& line, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (!contains(line)) {
            if (t.elapsed() > timeoutMs || m_process.state() == QProcess::NotRunning)
                return contains(line);
            QTest::qWait(20);
        }
        return true;
    }
    // The sample numbers up to which saves completed, in order.
    QList<quint32> savedUpTo()
    {
        static const QRegularExpression savedUpTo(QStringLiteral(" Bed measurement saved up to sample (\\d+)"));
        QList<quint32> numbers;
        auto it = savedUpTo.globalMatch(text());
        while (it.hasNext())
            numbers << it.next().captured(1).toUInt();
        return numbers;
    }

    // The raw sample counts the completed saves reported (" RawData Track samples: N", printed
    // just before the save's " Bed measurement saved up to sample "), in order.
    QList<int> reportedRawSamples()
    {
        static const QRegularExpression reported(QStringLiteral(" RawData Track samples: (\\d+)"));
        QList<int> counts;
        auto it = reported.globalMatch(text());
        while (it.hasNext())
            counts << it.next().captured(1).toInt();
        return counts;
    }
    // The raw sample count the latest completed save reported; -1 before the first save.
    int lastReportedRawSamples()
    {
        const QList<int> counts = reportedRawSamples();
        return counts.isEmpty() ? -1 : counts.last();
    }

private:
    QProcess& m_process;
    QString m_text;
};

} // namespace VelkorTest

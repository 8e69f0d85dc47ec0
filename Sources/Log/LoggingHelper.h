#pragma once
// The process-wide message handler's back end: copies the bare text of every message into the
// application log, into topic files chosen by category, and to standard output, as the
// "Logging/" settings say.

#include <QFile>
#include <mutex>
#include <QObject>
#include <QString>
#include <QTextStream>

#include <atomic>

class LoggingHelper : public QObject
{
    Q_OBJECT
public:
    explicit LoggingHelper(QObject* parent = nullptr);
    ~LoggingHelper() override;

    // Names the log files once, when "Logging/WriteApplicationLog" is set (and makes their
    // folder). A file is created only when its first line is written. Called before the
    // handler is installed.
    void prepareStreams();
    // Writes one message to the open files and, when asked for, to standard output. The
    // message type is not used. Safe from any thread.
    void appendLog(QtMsgType type, const QMessageLogContext& context, const QString& msg);
    // Reads "Logging/WriteApplicationLog" and "Logging/WriteLogToStdOut" into the cached flags.
    void refreshSettings();

    bool writesApplicationLog() const { return m_writeApplicationLog.load(); }
    bool writesStdOut() const { return m_writeStdOut.load(); }
    // The time stamp of the log files ("yyyy_MM_dd_hh_mm"); empty until they are named.
    QString timeStamp() const { return m_timeStamp; }

    // Start-up entry point: opens the files of the global helper, loads its flags and installs
    // the message handler.
    static void install();
    // Installs the message pattern "%{category} %{message}" (Qt's own output uses it).
    static void applyMessagePattern();
    // Applies the rules of "Logging/LoggingFilter"; an empty setting leaves the rules unchanged.
    static void applyFilterRules();
    // Called when a "Logging/" setting is written: refreshes the global helper's flags.
    static void settingsChanged();

    static QString messagePattern() { return QStringLiteral("%{category} %{message}"); }

private:
    // One log file: named by prepareStreams(), opened at its first line.
    struct LogFile
    {
        QFile file;
        QTextStream stream;
        QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
        // Opening failed once: the file loses its messages rather than retrying at every line.
        bool failed = false;
    };
    enum Topic { Overall, Timing, Upload, Dsp, Processing, Chunk, Lock, Rest, Update, TopicCount };

    void writeLine(LogFile& log, const QString& line);
    static void nameFile(LogFile& log, const QString& path, QIODevice::OpenMode mode);

    std::mutex LogMutex;
    LogFile m_files[TopicCount];

    std::atomic<bool> m_writeApplicationLog { false };
    std::atomic<bool> m_writeStdOut { false };
    bool m_prepared = false;
    QString m_timeStamp;
};

// The installed Qt message handler: hands every message to the global helper.
void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// The one helper of the process, created before main and destroyed at exit.
extern LoggingHelper logHelper;

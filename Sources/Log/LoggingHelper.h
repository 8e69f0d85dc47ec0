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

    // Opens the log files once, when "Logging/WriteApplicationLog" is set. Called before the
    // handler is installed.
    void prepareStreams();
    // Writes one message to the open files and, when asked for, to standard output. The
    // message type is not used. Safe from any thread.
    void appendLog(QtMsgType type, const QMessageLogContext& context, const QString& msg);
    // Reads "Logging/WriteApplicationLog" and "Logging/WriteLogToStdOut" into the cached flags.
    void refreshSettings();

    bool writesApplicationLog() const { return m_writeApplicationLog.load(); }
    bool writesStdOut() const { return m_writeStdOut.load(); }
    // The time stamp of the open log files ("yyyy_MM_dd_hh_mm"); empty until they are opened.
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
    void writeLine(QTextStream& stream, const QString& line);
    void openFile(QFile& file, QTextStream& stream, const QString& path, QIODevice::OpenMode mode);

    std::mutex LogMutex;
    QFile OverallFile;
    QTextStream OverallStream;
    QFile TimingFile;
    QTextStream TimingStream;
    QFile UploadFile;
    QTextStream UploadStream;
    QFile DspFile;
    QTextStream DspStream;
    QFile ProcessingFile;
    QTextStream ProcessingStream;
    QFile ChunkFile;
    QTextStream ChunkStream;
    QFile LockFile;
    QTextStream LockStream;
    QFile RestFile;
    QTextStream RestStream;
    QFile UpdateFile;
    QTextStream UpdateStream;

    std::atomic<bool> m_writeApplicationLog { false };
    std::atomic<bool> m_writeStdOut { false };
    bool m_prepared = false;
    QString m_timeStamp;
};

// The installed Qt message handler: hands every message to the global helper.
void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg);

// The one helper of the process, created before main and destroyed at exit.
extern LoggingHelper logHelper;

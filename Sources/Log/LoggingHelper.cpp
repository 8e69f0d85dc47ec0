#include "LoggingHelper.h"

#include "Clock.h"
#include "Helper.h"

#include <QDebug>
#include <QDir>
#include <QLoggingCategory>
#include <mutex>

#include <cstdio>

LoggingHelper logHelper;

namespace {

// Set while this thread is inside the handler: a message raised by the handler's own work
// (a Qt warning about an unwritable file) goes straight to standard error instead of
// re-entering and dead-locking on LogMutex.
thread_local bool t_inHandler = false;

// The categories of the topic files, in the order of LoggingHelper::Topic from Timing on.
const char* const kTopicCategories[] = {
    "vk.Timing", "vk.Upload", "vk.Dsp", "vk.Processing", "vk.Chunk", "vk.Lock", "vk.HospitalRest", "vk.Update",
};

} // namespace

LoggingHelper::LoggingHelper(QObject* parent)
    : QObject(parent)
{
}

LoggingHelper::~LoggingHelper()
{
    // Messages raised after this point (other static destructors) must not reach a dead helper.
    if (this == &logHelper) {
        QtMessageHandler previous = qInstallMessageHandler(nullptr);
        if (previous != messageOutput)
            qInstallMessageHandler(previous);
    }
    std::lock_guard<std::mutex> lock(LogMutex);
    for (LogFile& log : m_files) {
        if (log.stream.device())
            log.stream.flush();
        log.file.close();
    }
}

void LoggingHelper::refreshSettings()
{
    const Helper* helper = Helper::getInstance();
    m_writeApplicationLog.store(helper->getSetting("Logging/WriteApplicationLog").toBool());
    m_writeStdOut.store(helper->getSetting("Logging/WriteLogToStdOut").toBool());
}

void LoggingHelper::nameFile(LogFile& log, const QString& path, QIODevice::OpenMode mode)
{
    log.file.setFileName(path);
    log.mode = mode;
    log.failed = false;
}

void LoggingHelper::prepareStreams()
{
    refreshSettings();
    if (!m_writeApplicationLog.load())
        return;

    // Messages are raised after the lock is released: a handler that is already installed
    // would take LogMutex again.
    QString note;
    {
        std::lock_guard<std::mutex> lock(LogMutex);
        if (m_prepared)
            return;
        m_prepared = true;

        m_timeStamp = Clock::instance()->now().toString("yyyy_MM_dd_hh_mm");

        // "Timing.log" belongs to the working folder and is a per-run file.
        nameFile(m_files[Timing], "Timing.log", QIODevice::WriteOnly | QIODevice::Truncate);

        // Without storage the folder would resolve against the working folder: write nothing there.
        const QString base = Helper::getInstance()->getBasePath();
        if (!base.isEmpty()) {
            const QString folder = Helper::getInstance()->getAppLogPath();
            if (QDir().mkpath(folder))
                note = " Created directory: " + folder;

            // The time-stamped files are appended to, so two starts within one minute keep both logs.
            const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append;
            const QString& t = m_timeStamp;
            nameFile(m_files[Upload], folder + "UploadLog_" + t + ".log", mode);
            nameFile(m_files[Dsp], folder + "DspLog_" + t + ".log", mode);
            nameFile(m_files[Processing], folder + "ProcessingLog_" + t + ".log", mode);
            nameFile(m_files[Chunk], folder + "ChunkLog" + t + ".log", mode);
            nameFile(m_files[Lock], folder + "LockLog" + t + ".log", mode);
            nameFile(m_files[Rest], folder + "RestLog" + t + ".log", mode);
            nameFile(m_files[Update], folder + "UpdateLog" + t + ".log", mode);
            nameFile(m_files[Overall], folder + "ApplicationLog_" + t + ".log", mode);
        }
    }
    if (note.isEmpty())
        qWarning().noquote() << " No application log folder: the application log files are not written.";
    else
        qDebug().noquote() << note;
}

void LoggingHelper::writeLine(LogFile& log, const QString& line)
{
    // Created at its first line: a start leaves no empty log files behind.
    if (!log.stream.device()) {
        if (log.failed || log.file.fileName().isEmpty())
            return;
        if (!log.file.open(log.mode)) {
            log.failed = true;
            return;
        }
        log.stream.setDevice(&log.file);
    }
    log.stream << line << "\r\n";
    log.stream.flush();
}

void LoggingHelper::appendLog(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    Q_UNUSED(type)
    if (t_inHandler) {
        const QByteArray text = msg.toLocal8Bit();
        std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
        std::fputc('\n', stderr);
        return;
    }
    t_inHandler = true;

    if (m_writeApplicationLog.load()) {
        std::lock_guard<std::mutex> lock(LogMutex);
        writeLine(m_files[Overall], msg);
        if (context.category) {
            for (size_t i = 0; i < sizeof(kTopicCategories) / sizeof(kTopicCategories[0]); ++i) {
                if (qstrcmp(context.category, kTopicCategories[i]) == 0) {
                    writeLine(m_files[Timing + int(i)], msg);
                    break;
                }
            }
        }
    }

    if (m_writeStdOut.load()) {
        std::lock_guard<std::mutex> lock(LogMutex);
        QTextStream out(stdout);
        out << msg << "\r\n";
        out.flush();
    }

    t_inHandler = false;
}

void LoggingHelper::install()
{
    logHelper.prepareStreams();
    qInstallMessageHandler(messageOutput);
}

void LoggingHelper::applyMessagePattern()
{
    qSetMessagePattern(messagePattern());
}

void LoggingHelper::applyFilterRules()
{
    const QString rules = Helper::getInstance()->getSetting("Logging/LoggingFilter").toString();
    if (!rules.isEmpty())
        QLoggingCategory::setFilterRules(rules);
}

void LoggingHelper::settingsChanged()
{
    logHelper.refreshSettings();
}

void messageOutput(QtMsgType type, const QMessageLogContext& context, const QString& msg)
{
    logHelper.appendLog(type, context, msg);
}

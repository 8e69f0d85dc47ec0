#pragma once
// Collects every log message of the test process (all categories and levels) while it lives,
// and still passes them on to the previous handler. Messages may come from any thread; a standard
// mutex guards the list, so the thread sanitizer sees the hand-over (Qt's own is not instrumented).

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace VelkorTest {

class LogCapture
{
public:
    // `filterRules`, when given, are applied for the capture's lifetime (e.g. "vk.HospitalRest.debug=true").
    explicit LogCapture(const QString& filterRules = QString())
    {
        std::lock_guard<std::mutex> l(mutex());
        messages().clear();
        previous() = qInstallMessageHandler(&LogCapture::handler);
        if (!filterRules.isEmpty())
            QLoggingCategory::setFilterRules(filterRules);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous());
        QLoggingCategory::setFilterRules(QString());
    }

    QStringList all() const
    {
        std::lock_guard<std::mutex> l(mutex());
        return messages();
    }
    QString joined() const { return all().join('\n'); }
    bool contains(const QString& text) const { return joined().contains(text); }
    void clear()
    {
        std::lock_guard<std::mutex> l(mutex());
        messages().clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        QtMessageHandler next = nullptr;
        {
            std::lock_guard<std::mutex> l(mutex());
            messages().append(QString::fromLatin1(context.category ? context.category : "") + " " + msg);
            next = previous();
        }
        if (next)
            next(type, context, msg);
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }
    static QtMessageHandler& previous()
    {
        static QtMessageHandler h = nullptr;
        return h;
    }
};

} // namespace VelkorTest

#pragma once
// Collects every log message of the test process (all categories and levels) while it lives,
// and still passes them on to the previous handler.

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace VelkorTest {

class LogCapture
{
public:
    // `filterRules`, when given, are applied for the capture's lifetime (e.g. "vk.HospitalRest.debug=true").
    explicit LogCapture(const QString& filterRules = QString())
    {
        QMutexLocker l(&mutex());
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
        QMutexLocker l(&mutex());
        return messages();
    }
    QString joined() const { return all().join('\n'); }
    bool contains(const QString& text) const { return joined().contains(text); }
    void clear()
    {
        QMutexLocker l(&mutex());
        messages().clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& msg)
    {
        {
            QMutexLocker l(&mutex());
            messages().append(QString::fromLatin1(context.category ? context.category : "") + " " + msg);
        }
        if (previous())
            previous()(type, context, msg);
    }
    static QMutex& mutex()
    {
        static QMutex m;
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

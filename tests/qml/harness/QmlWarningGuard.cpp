#include "QmlWarningGuard.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QQmlEngine>
#include <QQmlError>
#include <QRegularExpression>
#include <QThread>
#include <QtTest/QtTest>

namespace {
QtMessageHandler previousHandler = nullptr;
QMutex mutex;
QStringList unreported;
// Category and trimmed text of the expected product log lines.
QList<QPair<QString, QString>> tolerated;
// Category and pattern of expected lines that vary.
QList<QPair<QString, QRegularExpression>> toleratedPatterns;
// Set while the guard itself prints an engine warning, so the handler does not count it twice.
thread_local bool forwarding = false;

bool isTolerated(const QMessageLogContext& context, const QString& message)
{
    const QPair<QString, QString> line(QString::fromLatin1(context.category ? context.category : ""),
                                       message.trimmed());
    QMutexLocker lock(&mutex);
    if (tolerated.contains(line))
        return true;
    for (const auto& pattern : qAsConst(toleratedPatterns)) {
        if (pattern.first == line.first && pattern.second.match(line.second).hasMatch())
            return true;
    }
    return false;
}

void guardHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (!forwarding && (type == QtWarningMsg || type == QtCriticalMsg)
        && !QmlWarningGuard::isPlatformNoise(context, message) && !isTolerated(context, message))
        QmlWarningGuard::report(message, context.file, context.line);
    if (previousHandler)
        previousHandler(type, context, message);
}
} // namespace

QmlWarningGuard* QmlWarningGuard::instance()
{
    static QmlWarningGuard* guard = [] {
        auto* g = new QmlWarningGuard;
        g->moveToThread(QCoreApplication::instance()->thread());
        g->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(g);
        return g;
    }();
    return guard;
}

void QmlWarningGuard::ensureOnTop()
{
    const QtMessageHandler current = qInstallMessageHandler(guardHandler);
    if (current != guardHandler)
        previousHandler = current;
}

void QmlWarningGuard::watch(QQmlEngine* engine)
{
    ensureOnTop();
    engine->setOutputWarningsToStandardError(false);
    connect(engine, &QQmlEngine::warnings, this, [](const QList<QQmlError>& errors) {
        ensureOnTop();
        for (const QQmlError& error : errors) {
            const QString text = error.toString();
            {
                forwarding = true;
                qWarning().noquote() << text;
                forwarding = false;
            }
            const QByteArray file = error.url().toString().toLocal8Bit();
            report(text, file.constData(), error.line());
        }
    });
}

void QmlWarningGuard::tolerate(const QString& category, const QString& message)
{
    QMutexLocker lock(&mutex);
    tolerated.append(qMakePair(category, message.trimmed()));
}

void QmlWarningGuard::report(const QString& text, const char* file, int line)
{
    const QString message = QStringLiteral("QML warning: ") + text;
    // Qt Test's result state belongs to the GUI thread; messages of other threads fail the run.
    const bool guiThread = QCoreApplication::instance()
        && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (guiThread && QTest::currentTestFunction()) {
        const QByteArray bytes = message.toLocal8Bit();
        QTest::qFail(bytes.constData(), file ? file : "", line);
        return;
    }
    QMutexLocker lock(&mutex);
    unreported << message;
}

void QmlWarningGuard::toleratePattern(const QString& category, const QString& pattern)
{
    QMutexLocker lock(&mutex);
    toleratedPatterns.append(qMakePair(category, QRegularExpression(QRegularExpression::anchoredPattern(pattern))));
}

QStringList QmlWarningGuard::takeUnreported()
{
    QMutexLocker lock(&mutex);
    QStringList out;
    out.swap(unreported);
    return out;
}

bool QmlWarningGuard::eventFilter(QObject* watched, QEvent* event)
{
    ensureOnTop();
    return QObject::eventFilter(watched, event);
}

bool QmlWarningGuard::isPlatformNoise(const QMessageLogContext& context, const QString& message)
{
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (category.startsWith(QLatin1String("qt.qpa")))
        return true;
    // The offscreen and Xvfb window systems cannot honour every window hint.
    // Qt 3D's renderer, shutting down a destroyed 3-D scene on the render thread, cannot make the
    // window's context current under Xvfb and says so.
    return message.contains(QLatin1String("does not support propagateSizeHints"))
        || message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))
        || message == QLatin1String("Failed to make context current: OpenGL resources will not be destroyed");
}

#pragma once
// Fails QML tests on warnings. Every warning of a test file's QML engine (binding and type
// errors, unknown properties, missing files) and every warning or critical message that
// reaches the message handler fails the test function that is running; one that arrives
// outside a test function (while the file loads, or reported late by the engine) or from
// another thread fails the whole run at exit.
//
// Qt Test installs its own message handler when a file's first test case starts and keeps it
// on top; the guard puts its handler back on top at every processed event, so console
// warnings are caught from the first event a test processes. Engine warnings do not depend
// on the handler and are always caught.

#include <QObject>
#include <QStringList>

class QQmlEngine;

class QmlWarningGuard : public QObject
{
    Q_OBJECT
public:
    static QmlWarningGuard* instance();

    // Starts guarding the engine of one test file.
    void watch(QQmlEngine* engine);
    // Messages recorded outside test functions and not yet reported.
    QStringList takeUnreported();

    // Platform noise that is not about the screens (window-system plugins).
    static bool isPlatformNoise(const QMessageLogContext& context, const QString& message);
    // A log line of that category and text (compared without surrounding blanks) that a test
    // expects from the product and that therefore fails nothing. For the rest of the process.
    static void tolerate(const QString& category, const QString& message);
    // The same for every line of the category that matches the regular expression as a whole
    // (lines of Qt's own that carry counts or indexes).
    static void toleratePattern(const QString& category, const QString& pattern);
    // Fails the running test function with `text`, or records it for the end of the run.
    static void report(const QString& text, const char* file, int line);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QmlWarningGuard() = default;
    static void ensureOnTop();
};

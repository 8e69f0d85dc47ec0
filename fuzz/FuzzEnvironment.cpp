#include "FuzzEnvironment.h"

#include "Datalayer/Storable.h"
#include "Datalayer/StoredStream.h"
#include "Helper.h"
#include "support/TestEnvironment.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QDataStream>
#include <QEvent>
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QUrl>

#include <cstdlib>

namespace {

VelkorTest::TestEnvironment* s_environment = nullptr;
QGuiApplication* s_application = nullptr;

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Removes the temporary folders. The application object stays to the end: deleting it leaks
// the off-screen platform's screen objects inside Qt, which LeakSanitizer would report.
void tearDown()
{
    delete s_environment;
    s_environment = nullptr;
}

} // namespace

namespace FuzzEnvironment {

void init(int* argc, char*** argv)
{
    if (s_environment)
        return;
    s_environment = new VelkorTest::TestEnvironment;
    // A GUI application as the program has: stored variants may hold images, pixmaps or
    // cursors, which Qt refuses to create without one. Off screen, with a copy of the program
    // name only (the arguments are libFuzzer's).
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int qtArgc = 1;
    static char* qtArgv[] = { (argc && *argc > 0) ? (*argv)[0] : const_cast<char*>("fuzz"), nullptr };
    s_application = new QGuiApplication(qtArgc, qtArgv);
    std::atexit(tearDown);

    qInstallMessageHandler(quiet);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    VelkorTest::TestEnvironment::initHelpers();

    // A selected storage session whose record folders are plain files: every save fails to
    // open its file, every file a record names is missing.
    const QString base = s_environment->makeTempDir(QStringLiteral("storage"));
    for (const char* folder : { "Data", "Calibration" }) {
        QFile blocker(base + "/" + QLatin1String(folder));
        blocker.open(QIODevice::WriteOnly);
    }
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(base).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
}

void finishInput()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size));
}

bool loadRecord(Storable& object, const QByteArray& record)
{
    QBuffer buffer;
    buffer.setData(record);
    buffer.open(QIODevice::ReadOnly);
    QDataStream stream(&buffer);
    StoredStream::prepare(stream);
    Storable* created = nullptr;
    return object.tryLoadFromStream(stream, true, &created);
}

QByteArray saveRecord(Storable& object)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    StoredStream::prepare(stream);
    object.saveToStream(stream);
    return buffer.data();
}

} // namespace FuzzEnvironment

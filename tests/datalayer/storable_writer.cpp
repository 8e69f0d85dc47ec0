// Child process of the interrupted-save test: saves a record whose stream pauses half-way,
// tells the parent it is writing, and waits to be killed before the save is committed.
// Usage: storable_writer <folder> <id-hex>

#include "TestRecord.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QThread>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    TestRecord record(QString::fromLocal8Bit(argv[1]), Helper::quint64FromHexString(QString::fromLatin1(argv[2])));
    record.value = 2.0;
    record.Label = QStringLiteral("new content that must never reach the target");
    record.midWrite = [](QDataStream& stream) {
        // The first half of the record is now in the temporary file beside the target.
        static_cast<QFileDevice*>(stream.device())->flush();
        std::fputs("writing\n", stdout);
        std::fflush(stdout);
        for (;;)
            QThread::sleep(1);
    };
    record.saveToDisk();
    return 0;
}

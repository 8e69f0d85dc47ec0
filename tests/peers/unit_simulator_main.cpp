// The unit simulator on a pseudo-terminal, for manual runs and for tests that start it as a
// process: prints the slave's path on the first line of its output and serves the unit until
// it is terminated (the system closes the pair) (or, with --unplug-after, until that many milliseconds have passed).
#include "UnitSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sensor unit simulator on a pseudo-terminal"));
    parser.addHelpOption();
    const QCommandLineOption serial(QStringLiteral("serial"), QStringLiteral("Unit serial, hexadecimal."),
                                    QStringLiteral("hex"));
    const QCommandLineOption firmware(QStringLiteral("firmware"), QStringLiteral("Firmware text (16 bytes at most)."),
                                      QStringLiteral("text"));
    const QCommandLineOption drop(QStringLiteral("drop"), QStringLiteral("Drop the next k answers."), QStringLiteral("k"));
    const QCommandLineOption delay(QStringLiteral("delay"), QStringLiteral("Answer this many ms late."),
                                   QStringLiteral("ms"));
    const QCommandLineOption chunk(QStringLiteral("chunk"), QStringLiteral("Split every write into chunks of n bytes."),
                                   QStringLiteral("n"));
    const QCommandLineOption wrongNumber(QStringLiteral("wrong-number"), QStringLiteral("Answer with the wrong number."));
    const QCommandLineOption extraByte(QStringLiteral("extra-byte"), QStringLiteral("Answer with one data byte too many."));
    const QCommandLineOption refuse(QStringLiteral("refuse"), QStringLiteral("Refuse every request with this code."),
                                    QStringLiteral("code"));
    const QCommandLineOption junk(QStringLiteral("junk"), QStringLiteral("Send these bytes in front of every answer."),
                                  QStringLiteral("text"));
    const QCommandLineOption ignoreSerial(QStringLiteral("ignore-getserial"), QStringLiteral("Do not answer <GetSerial>."));
    const QCommandLineOption serialZero(QStringLiteral("serial-zero"), QStringLiteral("Answer <GetSerial> with 0."));
    const QCommandLineOption leave(QStringLiteral("leave-after-farewell"),
                                   QStringLiteral("Drop the link right after the OK to <Reboot> or <PowerOff>."));
    const QCommandLineOption junkOnly(QStringLiteral("junk-only"),
                                      QStringLiteral("Answer every request with n junk bytes and no frame."),
                                      QStringLiteral("n"));
    const QCommandLineOption unplugAfter(QStringLiteral("unplug-after"), QStringLiteral("Unplug after this many ms."),
                                         QStringLiteral("ms"));
    parser.addOptions({ serial, firmware, drop, delay, chunk, wrongNumber, extraByte, refuse, junk, ignoreSerial,
                        serialZero, leave, junkOnly, unplugAfter });
    parser.process(app);

    UnitSimulator unit;
    if (parser.isSet(serial))
        unit.state().serial = parser.value(serial).toULongLong(nullptr, 16);
    if (parser.isSet(firmware))
        unit.state().firmware = parser.value(firmware).toLatin1().left(16);
    UnitSimulator::Faults& faults = unit.faults();
    faults.dropAnswers = parser.value(drop).toInt();
    faults.answerDelayMs = parser.value(delay).toInt();
    faults.chunkSize = parser.value(chunk).toInt();
    faults.wrongNumber = parser.isSet(wrongNumber);
    faults.extraDataByte = parser.isSet(extraByte);
    if (parser.isSet(refuse))
        faults.refuseWith = qint8(parser.value(refuse).toInt());
    faults.junkBetweenFrames = parser.value(junk).toLatin1();
    faults.ignoreGetSerial = parser.isSet(ignoreSerial);
    faults.serialZero = parser.isSet(serialZero);
    faults.leaveAfterFarewell = parser.isSet(leave);
    faults.junkInsteadOfAnswers = parser.value(junkOnly).toInt();

    if (!unit.openPty()) {
        QTextStream(stderr) << unit.errorString() << '\n';
        return 1;
    }
    QTextStream(stdout) << unit.slavePath() << Qt::endl;
    QObject::connect(&unit, &UnitSimulator::linkDropped, &app, &QCoreApplication::quit);
    if (parser.isSet(unplugAfter))
        QTimer::singleShot(parser.value(unplugAfter).toInt(), &unit, &UnitSimulator::unplug);
    return app.exec();
}

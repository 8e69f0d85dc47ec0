// The unit edition's start-up queries, end to end: the built unit-edition program (MIRVO)
// starts headless in a home of its own with four simulated units on pseudo-terminals named in
// "Interfaces/ExtraSerialPorts", one of them answering 300 ms late. Judged by what the units and
// a user see: each unit is asked its own state and firmware queries, and each unit's "zdd"
// record holds its own serial (in its name) and its own firmware text.

#include "support/ProcessOutput.h"
#include "support/TestEnvironment.h"
#include "support/VelkorProcess.h"

#include "UnitSimulator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <csignal>
#include <memory>

using namespace VelkorTest;

namespace {

// The text as a stored record holds it (QDataStream: UTF-16, big-endian).
QByteArray storedText(const QByteArray& latin1)
{
    QByteArray out;
    for (char c : latin1) {
        out.append('\0');
        out.append(c);
    }
    return out;
}

} // namespace

class TestUnitEnginePath : public QObject
{
    Q_OBJECT

private slots:
    void fourUnitsGetTheirStartUpQueries();
};

void TestUnitEnginePath::fourUnitsGetTheirStartUpQueries()
{
    const QString program = VelkorProcess::binary(QStringLiteral("Velkor-MIRVO"));
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QTemporaryDir root;
    QVERIFY(root.isValid());

    const QList<QPair<quint64, QByteArray>> identities {
        { 0x00a1000000000001ull, "170608104230B4MT" },
        { 0x00a1000000000002ull, "180227103501B4MT" },
        { 0x00a1000000000003ull, "170101000000B4MT" },
        { 0x00a1000000000004ull, "190101000000F4MV" },
    };
    std::vector<std::unique_ptr<UnitSimulator>> units;
    QStringList ports;
    for (int i = 0; i < identities.size(); ++i) {
        units.emplace_back(new UnitSimulator);
        UnitSimulator& unit = *units.back();
        unit.state().serial = identities.at(i).first;
        unit.state().firmware = identities.at(i).second;
        unit.state().batteryMillivolts = quint16(3700 + i);
        if (i == 1)
            unit.faults().answerDelayMs = 300;
        QVERIFY2(unit.openPty(), qPrintable(unit.errorString()));
        const QString port = root.path() + "/unit-usb" + QString::number(i);
        QVERIFY(QFile::link(unit.slavePath(), port));
        ports << port;
    }

    VelkorProcess velkor(root.path() + "/home");
    velkor.setProgram(QStringLiteral("Velkor-MIRVO"));
    velkor.presetSettings({ { "Interfaces/ExtraSerialPorts", ports } });
    QProcess process;
    velkor.start(process, {});
    QVERIFY(process.waitForStarted(30000));
    ProcessOutput out(process);

    const QString devices = velkor.storagePath(QStringLiteral("MIRVO")) + "Devices/";
    // The record of a serial whose bytes hold that firmware text. A record is renamed once the
    // unit's Bluetooth address arrives (new name written first, old one removed after), so for a
    // moment a serial can have two files, or a listed file can be gone when it is opened.
    const auto recordHolds = [&](quint64 serial, const QByteArray& firmware) {
        const QStringList names = QDir(devices).entryList({ QString::number(serial, 16) + "_*.zdd" }, QDir::Files);
        for (const QString& name : names) {
            QFile file(devices + name);
            if (file.open(QIODevice::ReadOnly) && file.readAll().contains(storedText(firmware)))
                return true;
        }
        return false;
    };
    // Once true, true for good (QTRY evaluates the condition once more after it held).
    QSet<quint64> seen;
    const auto recordSeen = [&](quint64 serial, const QByteArray& firmware) {
        if (!seen.contains(serial) && recordHolds(serial, firmware))
            seen.insert(serial);
        return seen.contains(serial);
    };
    for (const auto& identity : identities) {
        QTRY_VERIFY2_WITH_TIMEOUT(recordSeen(identity.first, identity.second) || process.state() == QProcess::NotRunning,
                                  qPrintable(out.text().right(3000)), 120000);
        QVERIFY2(process.state() == QProcess::Running, qPrintable(out.text().right(3000)));
    }
    // One record per unit once the renames are done.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(devices).entryList({ QStringLiteral("*.zdd") }, QDir::Files).size(), 4, 30000);

    // Each unit was asked its own queries, one at a time, numbered by its own count.
    for (const auto& unit : units) {
        QStringList tags;
        QList<int> numbers;
        for (const UnitSimulator::Request& request : unit->requests()) {
            if (request.tag != "<GetSerial>") {
                tags << QString::fromLatin1(request.tag);
                numbers << request.number;
            }
        }
        QVERIFY2(tags.mid(0, 6)
                     == (QStringList { "<GetLastAddr>", "<GetIsCharging>", "<GetState>", "<GetBatVoltage>",
                                       "<GetFeatures>", "<GetFirmware>" }),
                 qPrintable(tags.join(' ')));
        for (int i = 0; i < numbers.size(); ++i)
            QCOMPARE(numbers.at(i), i);
        QCOMPARE(unit->overlappingRequests(), 0);
    }

    QVERIFY(::kill(pid_t(process.processId()), SIGTERM) == 0);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString text = out.text() + QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(!text.contains("ERROR: AddressSanitizer") && !text.contains("runtime error:")
                 && !text.contains("ERROR: LeakSanitizer"),
             qPrintable(text.right(4000)));
}

VELKOR_TEST_GUILESS_MAIN(TestUnitEnginePath)
#include "tst_unitenginepath.moc"

// The bench edition's window as the program loads it: its two pages, the built-in tests started
// from the test page with their buttons' colours, the feature tool over the online units, and the
// commands to every connected unit, each asked once with the number of units it reaches.
// Simulated units on pseudo-terminals stand on the bench ("Interfaces/ExtraSerialPorts").

#include "EditionWindowRig.h"
#include "StoredRecords.h"

#include "Controller/MeasurementController.h"
#include "Controller/SetupController.h"
#include "Controller/TestController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Test/TestCase.h"
#include "Test/TestLoadingTimes.h"
#include "VelkorHelper.h"
#include "Gui/NotificationHub.h"
#include "UnitFlashImage.h"
#include "support/FakeBluetooth.h"
#include "upload/UploadRig.h"

#include <QColor>
#include <cmath>
#include <QPointer>
#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

namespace {

// Relative luminance of a colour (sRGB), as contrast ratios are computed for legibility.
double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// True when the button's text reads on its background: a contrast ratio of at least 3, the
// least for large text and controls. A transparent background is the white page.
bool readable(QQuickItem* button)
{
    QColor background = button->property("backgroundColor").value<QColor>();
    if (background.alpha() == 0)
        background = Qt::white;
    const QColor text = button->property("textColor").value<QColor>();
    const double a = text.alphaF();
    const QColor shown = QColor::fromRgbF(text.redF() * a + background.redF() * (1 - a),
                                          text.greenF() * a + background.greenF() * (1 - a),
                                          text.blueF() * a + background.blueF() * (1 - a));
    const double l1 = luminance(shown), l2 = luminance(background);
    const double ratio = (qMax(l1, l2) + 0.05) / (qMin(l1, l2) + 0.05);
    if (ratio < 3.0)
        qWarning().noquote() << "text" << text.name(QColor::HexArgb) << "on" << background.name() << "contrast" << ratio;
    return ratio >= 3.0;
}

} // namespace

class TestPeltoWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesAndFeatureToolWithoutUnits();
    void combinedTestMarksItsButtons();
    void kitTestWithoutAKitSaysWhy();
    void hostTestsWithoutInputSayWhy();
    void dataLoadingLeavesTheWindowFree();
    void featureSetReachesEveryUnit();
    void refusedFeatureShowsTheUnitsValue();
    void commandsAskOnceNamingTheUnits();
    void commandsSayWhatTheUnitsDid();
    void eventLogShowsTheEntriesRead();
    void commandsToAFrozenUnitEndNamingIt();
    void eachPageShowsItsOwnReport();
    void runningTestShowsItsPartAndCancels();
    void unitLabelSurvivesARestart();
    void connectBluetoothWithoutAnAdapterSaysSo();
    void bluetoothSwitchOfAnOfflineUnitStaysAsTheUnitHasIt();

private:
    // The window with `count` units of any type on the bench (units already there stay), the
    // test page loaded.
    void bench(int count);
    // The stored unit records of the session: file name and content.
    static QMap<QString, QByteArray> storedUnits();
    QObject* testsPage();
    // The question of the confirmation dialog, once it shows.
    QObject* confirmation(QObject* page);
    int requestsOf(ThreadedUnit& unit, const QByteArray& tag, const QByteArray& payload = QByteArray());
    // The text of the page's item of that name while it shows, else empty.
    QString shownText(QObject* page, const QString& name);

    std::unique_ptr<QmlWarnings> m_warnings;
    std::vector<std::unique_ptr<ThreadedUnit>> m_units;
    std::unique_ptr<EditionWindowRig> m_rig;
    QString m_ports;
    int m_portCount = 0;
};

void TestPeltoWindow::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
    m_ports = VelkorTest::TestEnvironment::instance()->makeTempDir("ports");
}

void TestPeltoWindow::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestPeltoWindow::cleanup()
{
    m_rig.reset();
    m_units.clear();
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestPeltoWindow::bench(int count)
{
    QStringList ports;
    for (auto& unit : m_units)
        ports << unit->port();
    for (int i = int(m_units.size()); i < count; ++i) {
        auto unit = std::make_unique<ThreadedUnit>(m_ports + "/unit" + QString::number(++m_portCount),
                                                   0x00b2000000000040ull + quint64(m_portCount));
        QVERIFY(unit->plugged);
        ports << unit->port();
        m_units.push_back(std::move(unit));
    }
    // The bench shows units of every type.
    m_rig = std::make_unique<EditionWindowRig>(
            "Pelto", QVariantMap { { "Interfaces/ExtraSerialPorts", ports }, { "ShowAllDeviceTypes", "true" } });
    QVERIFY(m_rig->window);
    QVERIFY(QTest::qWaitForWindowExposed(m_rig->window));
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->velkor->getOnlineDevicesModel()->rowCount(), count, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->velkor->getDeviceManager()->getConnectedDeviceSerials().size(), count, 30000);
}

QMap<QString, QByteArray> TestPeltoWindow::storedUnits()
{
    QMap<QString, QByteArray> records;
    const QDir folder(VelkorHelper::getDevicePath());
    for (const QString& name : folder.entryList(QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            records.insert(name, file.readAll());
    }
    return records;
}

QObject* TestPeltoWindow::testsPage()
{
    QObject* page = m_rig->loadedScreen("peltoTests");
    if (page)
        m_rig->find("peltoTabbedPage")->setProperty("selectedTabIndex", 1);
    return page;
}

QObject* TestPeltoWindow::confirmation(QObject* page)
{
    QObject* dialog = m_rig->find("confirmAllUnits", page);
    if (dialog)
        (void)QTest::qWaitFor([&] { return dialog->property("showing").toBool(); }, 5000);
    return dialog && dialog->property("showing").toBool() ? dialog : nullptr;
}

int TestPeltoWindow::requestsOf(ThreadedUnit& unit, const QByteArray& tag, const QByteArray& payload)
{
    int n = 0;
    for (const UnitSimulator::Request& request : unit.requests())
        n += request.tag == tag && (payload.isNull() || request.payload == payload) ? 1 : 0;
    return n;
}

QString TestPeltoWindow::shownText(QObject* page, const QString& name)
{
    QQuickItem* label = m_rig->item(name, page);
    return label && m_rig->shown(label) ? label->property("text").toString() : QString();
}

void TestPeltoWindow::pagesAndFeatureToolWithoutUnits()
{
    m_rig = std::make_unique<EditionWindowRig>("Pelto");
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QCOMPARE(rig.window->objectName(), QString("peltoWindow"));
    QCOMPARE(rig.window->title(), QString("Velkor Testings"));
    QCOMPARE(rig.window->property("sectionTitles").toStringList(), QStringList({ "Event Log", "Tests" }));
    QVERIFY(rig.loadedScreen("peltoEventLog"));
    QObject* page = testsPage();
    QVERIFY(page);

    // Hidden at load; shown, it holds the 32 feature names and no unit column.
    QObject* tool = rig.find("featureTool", page);
    QVERIFY(tool && !tool->property("visible").toBool());
    rig.click(rig.item("featureToolBox", page));
    QTRY_VERIFY(rig.shown(qobject_cast<QQuickItem*>(tool)));
    QQuickItem* labels = rig.item("featureLabels", page);
    QStringList texts;
    for (QQuickItem* label : labels->childItems()) {
        if (!label->property("text").toString().isEmpty())
            texts << label->property("text").toString();
    }
    QCOMPARE(texts.size(), 32);
    QCOMPARE(texts.at(19), "19: " + VelkorHelper::getInstance()->featureIndexToString(19).remove("FEATURE_"));
    QVERIFY(!texts.join(' ').contains("FEATURE_"));
    QCOMPARE(rig.eval(rig.find("featureColumns", page), "count").toInt(), 0);
    // The unit list shows its empty state on this page too.
    QTRY_VERIFY(rig.item("noConnectedDevices", page) && rig.shown(rig.item("noConnectedDevices", page)));
}

void TestPeltoWindow::combinedTestMarksItsButtons()
{
    m_rig = std::make_unique<EditionWindowRig>("Pelto");
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));
    QObject* page = testsPage();
    QVERIFY(page);
    TestController* tests = rig.velkor->getTestController();
    QList<QPair<int, int>> reports;
    QObject context; // the connections end with this test
    connect(tests, &TestController::testCaseSignal, &context,
            [&](int testCase, int result) { reports.append({ testCase, result }); });
    auto button = [&](int testCase) { return rig.item("testButton" + QString::number(testCase), page); };
    // The note shown beside a test's button, empty when none shows.
    auto note = [&](int testCase) {
        QQuickItem* label = rig.item("testNote" + QString::number(testCase), page);
        return label && rig.shown(label) ? label->property("text").toString() : QString();
    };

    // The sequence runs its five tests in order; on an empty bench none of them can run: each
    // button turns grey, not red, with the missing precondition beside it (also the one whose
    // verdict is "failed" then).
    QQuickItem* combined = rig.item("combinedTestButton", page);
    QTRY_VERIFY(rig.shown(combined));
    rig.click(combined);
    const QList<int> sequence { TestCase::TcManyProcessings, TestCase::TcManySmallMessages,
                                TestCase::TcUploadFlashPages, TestCase::TcSetupRecordUpload,
                                TestCase::TcInvalidAddressRange };
    QTRY_COMPARE_WITH_TIMEOUT(reports.size(), sequence.size(), 20000);
    for (int i = 0; i < sequence.size(); ++i) {
        QCOMPARE(reports.at(i).first, sequence.at(i));
        QVERIFY(reports.at(i).second != TestCase::RESULT_PASS);
        QCOMPARE(button(sequence.at(i))->property("backgroundColor").value<QColor>(), QColor("lightgrey"));
        QVERIFY(readable(button(sequence.at(i))));
        QVERIFY2(note(sequence.at(i)).startsWith("Could not run: needs "), qPrintable(note(sequence.at(i))));
    }
    QCOMPARE(note(TestCase::TcManyProcessings), QString("Could not run: needs at least one measurement on the host with a KEVRO kit"));
    // The sequence says how it went as a whole, beside its own button.
    QQuickItem* sequenceNote = rig.item("sequenceNote", page);
    QVERIFY(sequenceNote && rig.shown(sequenceNote));
    QCOMPARE(sequenceNote->property("text").toString(),
             QString("Failed: 0 of 5 tests passed; not passed: Many Processings, Many small messages, Many flash pages, "
                     "Record and Upload, Invalid address range"));
    for (int other : { TestCase::TcBigDataKevro, TestCase::TcKevro, TestCase::TcLoadingTimes }) {
        QCOMPARE(button(other)->property("backgroundColor").value<QColor>(), QColor(Qt::transparent));
        QCOMPARE(note(other), QString());
    }

    // A running test blinks its button (gold and black) and drops its note; a pass turns it
    // yellow-green, a failure red, each with a readable text. The runner's own reports are sent
    // here: a test that passes or fails needs units this bench does not have.
    QQuickItem* record = button(TestCase::TcSetupRecordUpload);
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_RUNNING);
    QCOMPARE(note(TestCase::TcSetupRecordUpload), QString());
    QSet<QString> colours;
    QTRY_VERIFY_WITH_TIMEOUT((colours.insert(record->property("textColor").value<QColor>().name()),
                              colours.contains("#ffd700") && colours.contains("#000000")),
                             3000);
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_PASS);
    QCOMPARE(record->property("blinking").toBool(), false);
    QCOMPARE(record->property("backgroundColor").value<QColor>(), QColor("yellowgreen"));
    QVERIFY(readable(record));
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_RUNNING);
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_FAIL);
    QCOMPARE(record->property("backgroundColor").value<QColor>(), QColor("red"));
    QVERIFY(readable(record));
    QCOMPARE(note(TestCase::TcSetupRecordUpload), QString());
    // A failure with what failed shows it beside the red button, until the test runs again.
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_RUNNING);
    emit tests->testCaseFailed(TestCase::TcSetupRecordUpload, "Upload failed on unit a1000001");
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_FAIL);
    QCOMPARE(record->property("backgroundColor").value<QColor>(), QColor("red"));
    QCOMPARE(note(TestCase::TcSetupRecordUpload), QString("Failed: Upload failed on unit a1000001"));
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_RUNNING);
    QCOMPARE(note(TestCase::TcSetupRecordUpload), QString());
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_FAIL);
    // A test without a button here (a command-line test) changes nothing.
    emit tests->testCaseSignal(TestCase::TcTestMultipleRecords, TestCase::RESULT_PASS);
    QCOMPARE(record->property("backgroundColor").value<QColor>(), QColor("red"));
}

void TestPeltoWindow::kitTestWithoutAKitSaysWhy()
{
    bench(1);
    if (QTest::currentTestFailed())
        return;
    QObject* page = testsPage();
    QVERIFY(page);
    // The activity kit test with a unit on the bench but no kit of it.
    QQuickItem* button = m_rig->item("testButton" + QString::number(TestCase::TcKevro), page);
    QTRY_VERIFY(m_rig->shown(button));
    m_rig->click(button);
    QQuickItem* note = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((note = m_rig->item("testNote" + QString::number(TestCase::TcKevro), page))
                                     && m_rig->shown(note),
                             20000);
    QCOMPARE(note->property("text").toString(), QString("Could not run: needs at least one fully online KEVRO kit"));
    QVERIFY(button->property("backgroundColor").value<QColor>() != QColor("red"));
    QVERIFY(readable(button));
}

// A measurement without any kit on the host: the processing test processes nothing and says so
// rather than passing; the big-data test without a kit names what it needs and leaves one log.
void TestPeltoWindow::hostTestsWithoutInputSayWhy()
{
    m_rig = std::make_unique<EditionWindowRig>("Pelto", QVariantMap {}, [] {
        const QDateTime now = QDateTime::currentDateTime();
        StoredRecords::saveMeasurement(0x5e1f, "Bench recording", now.addSecs(-600), now, nullptr, 0);
    });
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QTRY_COMPARE_WITH_TIMEOUT(rig.velkor->getMeasurementController()->getMeasurementsOnHost().size(), 1, 20000);
    QObject* page = testsPage();
    QVERIFY(page);
    const QList<QPair<int, QString>> expected {
        { TestCase::TcManyProcessings, "Could not run: needs at least one measurement on the host with a KEVRO kit" },
        { TestCase::TcBigDataKevro, "Could not run: needs a KEVRO kit with a hip sensor assigned as the first kit" },
    };
    for (const auto& test : expected) {
        QQuickItem* button = rig.item("testButton" + QString::number(test.first), page);
        QTRY_VERIFY(rig.shown(button));
        rig.click(button);
        QQuickItem* note = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((note = rig.item("testNote" + QString::number(test.first), page)) && rig.shown(note),
                                 20000);
        QCOMPARE(note->property("text").toString(), test.second);
        QCOMPARE(button->property("backgroundColor").value<QColor>(), QColor("lightgrey"));
    }
    // One click, one log.
    const QStringList logs = QDir(VelkorHelper::getTestLogPath()).entryList({ "TestBigDataProcessing_*.log" }, QDir::Files);
    QCOMPARE(logs.size(), 1);
    // The notes stay.
    QTest::qWait(1500);
    QCOMPARE(rig.item("testNote" + QString::number(TestCase::TcManyProcessings), page)->property("text").toString(),
             expected.at(0).second);
}

void TestPeltoWindow::dataLoadingLeavesTheWindowFree()
{
    m_rig = std::make_unique<EditionWindowRig>("Pelto");
    EditionWindowRig& rig = *m_rig;
    QVERIFY(rig.window);
    QObject* page = testsPage();
    QVERIFY(page);
    // A smaller volume than the program's: the test is about where it runs, not how long.
    TestLoadingTimes::setSampleCount(200000);
    QQuickItem* button = rig.item("testButton" + QString::number(TestCase::TcLoadingTimes), page);
    QTRY_VERIFY(rig.shown(button));

    // Whether the window handles an event while the test runs: one posted when the test reports
    // its start is handled before its end only when the test does not hold the window's thread.
    TestController* tests = rig.velkor->getTestController();
    bool answered = false;
    int result = 0;
    QObject context; // the connections end with this test
    connect(tests, &TestController::testCaseSignal, &context, [&](int testCase, int reported) {
        if (testCase != TestCase::TcLoadingTimes)
            return;
        if (reported != TestCase::RESULT_RUNNING) {
            result = reported;
            return;
        }
        QMetaObject::invokeMethod(
                this, [&] { answered = result == 0 && button->property("blinking").toBool(); }, Qt::QueuedConnection);
    });
    rig.click(button);
    QTRY_VERIFY_WITH_TIMEOUT(result != 0, 60000);
    TestLoadingTimes::setSampleCount(TestLoadingTimes::DefaultSampleCount);
    QCOMPARE(result, int(TestCase::RESULT_PASS));
    QVERIFY2(answered, "the window did not answer while the test ran");
    QCOMPARE(button->property("backgroundColor").value<QColor>(), QColor("yellowgreen"));
    QVERIFY(readable(button));
    // Its 12-byte records do not stay in the session's data folder.
    QVERIFY(!QFile::exists(TestLoadingTimes::testFilePath()));
}

void TestPeltoWindow::featureSetReachesEveryUnit()
{
    bench(2);
    if (QTest::currentTestFailed())
        return;
    QObject* page = testsPage();
    QVERIFY(page);
    // The feature tool shows one column per online unit.
    m_rig->click(m_rig->item("featureToolBox", page));
    QTRY_COMPARE(m_rig->eval(m_rig->find("featureColumns", page), "count").toInt(), 2);

    // Feature 19 (Bluetooth) "false", then "Set": the change goes to every connected unit.
    QObject* features = m_rig->find("featureMenu", page);
    QObject* value = m_rig->find("featureValueMenu", page);
    QVERIFY(features && value);
    features->setProperty("selectedIndex", 19);
    value->setProperty("selectedIndex", 0);
    QCOMPARE(features->property("selectedText").toString(), VelkorHelper::getInstance()->featureIndexToString(19));
    QCOMPARE(value->property("selectedText").toString(), QString("false"));
    m_rig->click(m_rig->item("setFeatureButton", page));
    for (auto& unit : m_units)
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(*unit, "<SetFeature>", QByteArray::fromHex("1300")), 1, 10000);
    m_rig->click(m_rig->item("storeSettingsButton", page));
    for (auto& unit : m_units)
        QTRY_VERIFY_WITH_TIMEOUT(requestsOf(*unit, "<StoreSettings>") >= 1, 10000);
}

void TestPeltoWindow::refusedFeatureShowsTheUnitsValue()
{
    bench(1);
    if (QTest::currentTestFailed())
        return;
    ThreadedUnit& unit = *m_units.front();
    // The unit refuses every feature change.
    unit.call([&] { unit.unit->sim.faults().refuseCommands.insert("<SetFeature>", -1); });
    QObject* page = testsPage();
    QVERIFY(page);
    m_rig->click(m_rig->item("featureToolBox", page));
    QQuickItem* column = nullptr;
    QTRY_VERIFY((column = m_rig->item("deviceFeaturesView", page)) != nullptr);
    QCOMPARE(column->property("serial").toString(), QString::number(unit.serial(), 16));

    // Bit 3 is off on the unit (features 0x80000011); the click asks for it, the unit refuses,
    // and the box shows the unit's value again, also after its state answer.
    QQuickItem* box = m_rig->item("featureBox3", column);
    QVERIFY(box);
    QTRY_VERIFY(m_rig->shown(box));
    QVERIFY(!box->property("checked").toBool());
    QVERIFY(m_rig->item("featureBox0", column)->property("checked").toBool());
    const int before = requestsOf(unit, "<GetFeatures>");
    m_rig->click(box);
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(unit, "<SetFeature>", QByteArray::fromHex("0301")), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(unit, "<GetFeatures>") > before, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(unit, "<StoreSettings>") >= 1, 10000);
    QTest::qWait(300);
    QVERIFY(!box->property("checked").toBool());
    // The order of the click: feature, stored settings, then the state queries.
    QStringList tags;
    for (const UnitSimulator::Request& request : unit.requests())
        tags << QString::fromLatin1(request.tag);
    const int set = tags.lastIndexOf("<SetFeature>");
    const int store = tags.lastIndexOf("<StoreSettings>");
    QVERIFY2(set >= 0 && store > set && tags.lastIndexOf("<GetFeatures>") > store, qPrintable(tags.join(' ')));
}

void TestPeltoWindow::commandsAskOnceNamingTheUnits()
{
    bench(2);
    if (QTest::currentTestFailed())
        return;
    QObject* tests = testsPage();
    QVERIFY(tests);

    // "Delete": asked once with the number of connected units; "Cancel" sends nothing.
    QQuickItem* remove = m_rig->item("deleteAllButton", tests);
    QTRY_VERIFY(m_rig->shown(remove));
    m_rig->click(remove);
    QObject* dialog = confirmation(tests);
    QVERIFY(dialog);
    QVERIFY2(dialog->property("text").toString().contains("2 connected devices"), qPrintable(dialog->property("text").toString()));
    QVERIFY(QMetaObject::invokeMethod(dialog->property("negativeButton").value<QObject*>(), "clicked"));
    QTRY_VERIFY(!dialog->property("showing").toBool());
    QTest::qWait(300);
    for (auto& unit : m_units)
        QCOMPARE(requestsOf(*unit, "<DelMeas>"), 0);
    // Confirmed, every unit erases its recordings.
    m_rig->click(remove);
    QVERIFY(confirmation(tests));
    QVERIFY(QMetaObject::invokeMethod(dialog->property("positiveButton").value<QObject*>(), "clicked"));
    for (auto& unit : m_units)
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(*unit, "<DelMeas>"), 1, 10000);

    // "Reboot" and "Poweroff" ask the same way, with their own titles.
    for (const QString& name : { QString("rebootButton"), QString("powerOffButton") }) {
        m_rig->click(m_rig->item(name, tests));
        QVERIFY(confirmation(tests));
        QVERIFY(dialog->property("text").toString().endsWith("2 connected devices?"));
        QVERIFY(QMetaObject::invokeMethod(dialog->property("negativeButton").value<QObject*>(), "clicked"));
        QTRY_VERIFY(!dialog->property("showing").toBool());
    }
    QTest::qWait(300);
    for (auto& unit : m_units)
        QCOMPARE(requestsOf(*unit, "<Reboot>") + requestsOf(*unit, "<PowerOff>"), 0);

    // The event-log erase on the other page, confirmed: the event-log block of every unit.
    m_rig->find("peltoTabbedPage")->setProperty("selectedTabIndex", 0);
    QObject* eventLog = m_rig->loadedScreen("peltoEventLog");
    QVERIFY(eventLog);
    QQuickItem* erase = m_rig->item("deleteEventLogButton", eventLog);
    QTRY_VERIFY(m_rig->shown(erase));
    m_rig->click(erase);
    QObject* question = confirmation(eventLog);
    QVERIFY(question);
    QVERIFY(question->property("text").toString().contains("2 connected devices"));
    QVERIFY(QMetaObject::invokeMethod(question->property("positiveButton").value<QObject*>(), "clicked"));
    for (auto& unit : m_units)
        QTRY_COMPARE_WITH_TIMEOUT(requestsOf(*unit, "<DeleteBlock>"), 1, 10000);
}

// Each command to every unit says, below the commands, what it sent and which units answered,
// refused (with the unit's word) or did not answer; the text stays until the next command.
void TestPeltoWindow::commandsSayWhatTheUnitsDid()
{
    bench(2);
    if (QTest::currentTestFailed())
        return;
    ThreadedUnit& answering = *m_units.at(0);
    ThreadedUnit& refusing = *m_units.at(1);
    const QString first = QString::number(answering.serial(), 16);
    const QString second = QString::number(refusing.serial(), 16);
    refusing.call([&] {
        refusing.unit->sim.faults().refuseCommands.insert("<StoreSettings>", -3);
        refusing.unit->sim.faults().refuseCommands.insert("<DelMeas>", -3);
    });
    QObject* page = testsPage();
    QVERIFY(page);
    auto report = [&] {
        QQuickItem* label = m_rig->item("commandReport", page);
        return label && m_rig->shown(label) ? label->property("text").toString() : QString();
    };
    auto settled = [&] { return !report().isEmpty() && !report().contains("waiting"); };

    QQuickItem* store = m_rig->item("storeSettingsButton", page);
    QTRY_VERIFY(m_rig->shown(store));
    m_rig->click(store);
    QTRY_VERIFY_WITH_TIMEOUT(settled(), 30000);
    QStringList lines = report().split('\n');
    QCOMPARE(lines.value(0), QString("Store Settings sent to 2 units."));
    QVERIFY2(lines.contains("Answered: " + first), qPrintable(report()));
    QVERIFY2(lines.filter(QRegularExpression("^Refused " + second + ": .+")).size() == 1, qPrintable(report()));

    // Confirmed in its dialog: the erase, refused by the same unit.
    m_rig->click(m_rig->item("deleteAllButton", page));
    QObject* dialog = confirmation(page);
    QVERIFY(dialog);
    QVERIFY(QMetaObject::invokeMethod(dialog->property("positiveButton").value<QObject*>(), "clicked"));
    QTRY_VERIFY_WITH_TIMEOUT(settled() && report().startsWith("Delete Measurement Data"), 30000);
    lines = report().split('\n');
    QCOMPARE(lines.value(0), QString("Delete Measurement Data sent to 2 units."));
    QVERIFY2(lines.contains("Answered: " + first), qPrintable(report()));
    QVERIFY2(lines.filter("Refused " + second + ": ").size() == 1, qPrintable(report()));

    // A unit that stops answering once nothing else is asked of it (the erase's state queries
    // answered): the reboot names it as not answering; the other one answered. The text stays.
    m_rig->click(m_rig->item("rebootButton", page));
    QVERIFY(confirmation(page));
    AppController* engine = m_rig->velkor->getSetupController();
    QTRY_VERIFY_WITH_TIMEOUT(engine->numberOfScheduledMessages() == 0 && engine->numberOfActiveMessages() == 0, 30000);
    refusing.call([&] { refusing.unit->sim.faults().dropAnswers = 1000; });
    QVERIFY(QMetaObject::invokeMethod(dialog->property("positiveButton").value<QObject*>(), "clicked"));
    QTRY_VERIFY_WITH_TIMEOUT(settled() && report().startsWith("Reboot"), 60000);
    lines = report().split('\n');
    QCOMPARE(lines.value(0), QString("Reboot sent to 2 units."));
    QVERIFY2(lines.contains("Answered: " + first), qPrintable(report()));
    QVERIFY2(lines.contains("No answer: " + second), qPrintable(report()));
    const QString shown = report();
    QTest::qWait(1500);
    QCOMPARE(report(), shown);
}

// The event log page shows the entries each unit holds (or that it has none), and says that the
// erase erased them; a read after the erase finds none.
void TestPeltoWindow::eventLogShowsTheEntriesRead()
{
    bench(2);
    if (QTest::currentTestFailed())
        return;
    ThreadedUnit& withLog = *m_units.at(0);
    const QString first = QString::number(withLog.serial(), 16);
    const QString second = QString::number(m_units.at(1)->serial(), 16);
    withLog.call([&] {
        withLog.unit->sim.state().flash.insert(UnitFlash::address(0, 2, 0),
                                               UnitFlash::eventEntry(1000, 8, 1) + UnitFlash::eventEntry(1001, 16, 7));
    });
    m_rig->find("peltoTabbedPage")->setProperty("selectedTabIndex", 0);
    QObject* page = m_rig->loadedScreen("peltoEventLog");
    QVERIFY(page);
    auto report = [&] {
        QQuickItem* label = m_rig->item("eventLogReport", page);
        return label && m_rig->shown(label) ? label->property("text").toString() : QString();
    };
    auto read = [&] {
        QQuickItem* button = m_rig->item("requestEventLogButton", page);
        QTRY_VERIFY(m_rig->shown(button));
        m_rig->click(button);
        QTRY_VERIFY_WITH_TIMEOUT(report().startsWith("Event log read sent to 2 units.") && !report().contains("waiting"),
                                 30000);
    };

    read();
    QStringList lines = report().split('\n');
    QVERIFY2(lines.contains("Answered " + first + ": 2 entries"), qPrintable(report()));
    QVERIFY2(lines.contains("  Time: 1000 Event: PowerState changed Argument: Active"), qPrintable(report()));
    QVERIFY2(lines.filter(QRegularExpression("^  Time: 1001 Event: .+ Argument: 7$")).size() == 1, qPrintable(report()));
    QVERIFY2(lines.contains("Answered " + second + ": no entries"), qPrintable(report()));

    m_rig->click(m_rig->item("deleteEventLogButton", page));
    QObject* question = confirmation(page);
    QVERIFY(question);
    QVERIFY(QMetaObject::invokeMethod(question->property("positiveButton").value<QObject*>(), "clicked"));
    QTRY_VERIFY_WITH_TIMEOUT(report().startsWith("Event log erase sent to 2 units.") && !report().contains("waiting"),
                             30000);
    const QString erased = report().split('\n').value(1);
    QVERIFY2(erased == "Answered: " + first + ", " + second || erased == "Answered: " + second + ", " + first,
             qPrintable(report()));

    read();
    lines = report().split('\n');
    QVERIFY2(lines.contains("Answered " + first + ": no entries"), qPrintable(report()));
}

// A unit that hangs (its answers overdue after a short time) while commands go to every unit:
// "Delete" and "Set" each end naming it as not answering and the other one as answered, instead
// of waiting out the hung unit's retries; "Set" says what it did as the other commands do.
void TestPeltoWindow::commandsToAFrozenUnitEndNamingIt()
{
    bench(2);
    if (QTest::currentTestFailed())
        return;
    ThreadedUnit& answering = *m_units.at(0);
    ThreadedUnit& frozen = *m_units.at(1);
    const QString first = QString::number(answering.serial(), 16);
    const QString second = QString::number(frozen.serial(), 16);
    QObject* page = testsPage();
    QVERIFY(page);
    auto report = [&] { return shownText(page, "commandReport"); };
    auto settled = [&](const QString& command) {
        return report().startsWith(command) && !report().contains("waiting");
    };
    AppController* engine = m_rig->velkor->getSetupController();
    QTRY_VERIFY_WITH_TIMEOUT(engine->numberOfScheduledMessages() == 0 && engine->numberOfActiveMessages() == 0, 30000);
    m_rig->velkor->getDeviceManager()->setAnswerOverdueMs(1500);
    frozen.freeze();

    m_rig->click(m_rig->item("deleteAllButton", page));
    QObject* dialog = confirmation(page);
    QVERIFY(dialog);
    QVERIFY(QMetaObject::invokeMethod(dialog->property("positiveButton").value<QObject*>(), "clicked"));
    QTRY_VERIFY_WITH_TIMEOUT(settled("Delete Measurement Data"), 30000);
    QStringList lines = report().split('\n');
    QCOMPARE(lines.value(0), QString("Delete Measurement Data sent to 2 units."));
    QVERIFY2(lines.contains("Answered: " + first), qPrintable(report()));
    QVERIFY2(lines.contains("No answer: " + second), qPrintable(report()));
    // Then feature 19 (Bluetooth) "true" to every unit: the unit known as not answering is not
    // waited for.
    m_rig->find("featureMenu", page)->setProperty("selectedIndex", 19);
    m_rig->find("featureValueMenu", page)->setProperty("selectedIndex", 1);
    m_rig->click(m_rig->item("setFeatureButton", page));
    QTRY_VERIFY_WITH_TIMEOUT(settled("Set Feature"), 30000);
    lines = report().split('\n');
    QCOMPARE(lines.value(0), QString("Set Feature sent to 2 units."));
    QVERIFY2(lines.contains("Answered: " + first), qPrintable(report()));
    QVERIFY2(lines.contains("No answer: " + second), qPrintable(report()));
    QCOMPARE(requestsOf(answering, "<SetFeature>", QByteArray::fromHex("1301")), 1);

    // What the hung unit was not waited for is not sent to it later.
    frozen.thaw();
    QTRY_VERIFY_WITH_TIMEOUT(engine->numberOfScheduledMessages() == 0 && engine->numberOfActiveMessages() == 0, 30000);
    QCOMPARE(requestsOf(frozen, "<SetFeature>", QByteArray::fromHex("1301")), 0);
}

// An event log read made while an erase of the bench page waits for a unit: each page shows the
// report of its own command once the unit goes on.
void TestPeltoWindow::eachPageShowsItsOwnReport()
{
    bench(2);
    if (QTest::currentTestFailed())
        return;
    ThreadedUnit& slow = *m_units.at(1);
    QObject* tests = testsPage();
    QVERIFY(tests);
    AppController* engine = m_rig->velkor->getSetupController();
    QTRY_VERIFY_WITH_TIMEOUT(engine->numberOfScheduledMessages() == 0 && engine->numberOfActiveMessages() == 0, 30000);
    slow.freeze();

    m_rig->click(m_rig->item("deleteAllButton", tests));
    QObject* dialog = confirmation(tests);
    QVERIFY(dialog);
    QVERIFY(QMetaObject::invokeMethod(dialog->property("positiveButton").value<QObject*>(), "clicked"));
    QTRY_VERIFY(shownText(tests, "commandReport").contains("waiting"));

    m_rig->find("peltoTabbedPage")->setProperty("selectedTabIndex", 0);
    QObject* eventLog = m_rig->loadedScreen("peltoEventLog");
    QVERIFY(eventLog);
    QQuickItem* read = m_rig->item("requestEventLogButton", eventLog);
    QTRY_VERIFY(m_rig->shown(read));
    m_rig->click(read);
    QTRY_VERIFY(shownText(eventLog, "eventLogReport").contains("waiting"));
    slow.thaw();

    QTRY_VERIFY_WITH_TIMEOUT(!shownText(eventLog, "eventLogReport").contains("waiting"), 30000);
    QVERIFY2(shownText(eventLog, "eventLogReport").startsWith("Event log read sent to 2 units."),
             qPrintable(shownText(eventLog, "eventLogReport")));
    m_rig->find("peltoTabbedPage")->setProperty("selectedTabIndex", 1);
    QTRY_VERIFY_WITH_TIMEOUT(!shownText(tests, "commandReport").contains("waiting"), 30000);
    QVERIFY2(shownText(tests, "commandReport").startsWith("Delete Measurement Data sent to 2 units."),
             qPrintable(shownText(tests, "commandReport")));
}

// A running test shows the part it is in beside its blinking button, and "Cancel" ends it: the
// record and upload test, cancelled in its long recording part, ends as failed saying so, with
// its unit no longer recording and no measurement left in the list or the data folder.
void TestPeltoWindow::runningTestShowsItsPartAndCancels()
{
    bench(1);
    if (QTest::currentTestFailed())
        return;
    ThreadedUnit& unit = *m_units.front();
    QDir().mkpath(VelkorHelper::getTestSettingsPath());
    QFile settings(VelkorHelper::getTestSettingsPath() + "/TestSetupRecordUpload.json");
    QVERIFY(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write(R"({"RecordTime": 600, "SecondsTolerance": 3, "SamplingFrequency": 100,
                       "DownSampleMagneto": 5, "DownSamplePressure": 100})");
    settings.close();
    QObject* page = testsPage();
    QVERIFY(page);
    const int test = TestCase::TcSetupRecordUpload;
    QQuickItem* button = m_rig->item("testButton" + QString::number(test), page);
    QTRY_VERIFY(m_rig->shown(button));
    auto note = [&] { return shownText(page, "testNote" + QString::number(test)); };
    const auto recording = [&] {
        quint8 state = 0;
        unit.call([&] { state = unit.unit->sim.state().state; });
        return state == UnitSimulator::kStateRunning;
    };
    m_rig->click(button);
    QTRY_VERIFY_WITH_TIMEOUT(note() == "Part 2: Enable Recording, Wait 600 Seconds" && recording(), 60000);
    QVERIFY(button->property("blinking").toBool());

    QQuickItem* cancel = m_rig->item("cancelTestsButton", page);
    QVERIFY(cancel && m_rig->shown(cancel));
    m_rig->click(cancel);
    QTRY_VERIFY_WITH_TIMEOUT(!button->property("blinking").toBool(), 30000);
    QCOMPARE(button->property("backgroundColor").value<QColor>(), QColor("red"));
    QCOMPARE(note(), QString("Failed: Part 2: Enable Recording, Wait 600 Seconds cancelled"));
    QTRY_VERIFY(!m_rig->shown(cancel));
    QTRY_VERIFY_WITH_TIMEOUT(!recording(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->velkor->getMeasurementController()->getMeasurementsOnHost().isEmpty(), 20000);
    QVERIFY(QDir(VelkorHelper::getDataPath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void TestPeltoWindow::unitLabelSurvivesARestart()
{
    bench(1);
    if (QTest::currentTestFailed())
        return;
    const QString serial = QString::number(m_units.front()->serial(), 16);
    QObject* page = testsPage();
    QVERIFY(page);
    // The unit's settings from its row in the bench's unit list, its label typed there.
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = m_rig->item("deviceRow_" + serial, page)) && m_rig->shown(row), 20000);
    m_rig->click(m_rig->item("settingsButton", row));
    QObject* dialog = m_rig->find("deviceSettingsDialog", row);
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("showing").toBool());
    QQuickItem* field = m_rig->item("labelField", dialog);
    QTRY_VERIFY(m_rig->shown(field));
    m_rig->click(field);
    m_rig->type("Bench A");
    m_rig->click(qobject_cast<QQuickItem*>(dialog->property("positiveButton").value<QObject*>()));
    QTRY_VERIFY(!dialog->property("showing").toBool());
    QTRY_COMPARE(m_rig->item("deviceLabel", row)->property("text").toString(), QString("Bench A"));
    // Stored as the record's text (UTF-16, big-endian).
    QByteArray label;
    for (const QChar c : QString("Bench A"))
        label.append('\0').append(c.toLatin1());
    QMap<QString, QByteArray> stored;
    QTRY_VERIFY_WITH_TIMEOUT((stored = storedUnits()).size() == 1 && stored.first().contains(label), 10000);
    const int queries = requestsOf(*m_units.front(), "<GetFirmware>");

    // The program ends and starts again on the same home, the unit still on the bench: the row
    // shows the label, and the stored record is the one written before.
    m_rig.reset();
    EditionWindowRig::keepStorage = true;
    bench(1);
    EditionWindowRig::keepStorage = false;
    if (QTest::currentTestFailed())
        return;
    page = testsPage();
    QVERIFY(page);
    QTRY_VERIFY_WITH_TIMEOUT((row = m_rig->item("deviceRow_" + serial, page)) && m_rig->shown(row), 20000);
    QTRY_COMPARE(m_rig->item("deviceLabel", row)->property("text").toString(), QString("Bench A"));
    // The unit's state queries are answered meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(requestsOf(*m_units.front(), "<GetFirmware>") > queries, 20000);
    QTest::qWait(500);
    QCOMPARE(storedUnits(), stored);
}

// "Connect Bt" on a unit connected by its serial link, on a host without a Bluetooth adapter: the
// window says that there is no adapter, and stays saying it; the serial link is left as it is
// (no report of a connection that never went).
void TestPeltoWindow::connectBluetoothWithoutAnAdapterSaysSo()
{
    VelkorTest::FakeBluetoothStack bluetooth;
    bluetooth.present = false;
    bench(1);
    if (QTest::currentTestFailed())
        return;
    const QString serial = QString::number(m_units.front()->serial(), 16);
    QObject* page = testsPage();
    QVERIFY(page);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = m_rig->item("deviceRow_" + serial, page)) && m_rig->shown(row), 20000);
    QQuickItem* button = m_rig->item("connectButton", row);
    QVERIFY(button);
    QCOMPARE(button->property("text").toString(), QString("Connect Bt"));
    QSignalSpy reports(NotificationHub::instance(), &NotificationHub::progressConnection);
    const int opened = m_units.front()->requestsOf("<GetSerial>");
    m_rig->click(button);

    const QString expected = "No Bluetooth adapter: unit " + serial + " cannot be connected by Bluetooth";
    // The message's item goes with the message once it is closed.
    QPointer<QQuickItem> text;
    QTRY_VERIFY_WITH_TIMEOUT((text = m_rig->item("snackbarText")) && m_rig->shown(text)
                                     && text->property("text").toString() == expected,
                             10000);
    // Longer than a passing report stays.
    QTest::qWait(3500);
    QVERIFY(m_rig->shown(text));
    QCOMPARE(text->property("text").toString(), expected);
    QStringList texts;
    for (const QList<QVariant>& report : qAsConst(reports))
        texts << report.at(0).toString();
    QCOMPARE(texts, QStringList { expected });
    QCOMPARE(reports.at(0).at(1).toDouble(), -1.0);
    // The serial link was not opened again (a new link asks the unit's serial first).
    QCOMPARE(m_units.front()->requestsOf("<GetSerial>"), opened);
    QCOMPARE(m_rig->velkor->getDeviceManager()->getConnectedDeviceSerials().size(), 1);
    // Closed by the user.
    QQuickItem* close = m_rig->itemWithText("Close");
    QVERIFY(close);
    m_rig->click(close);
    QTRY_VERIFY(!text || !m_rig->shown(text));
    m_rig.reset();
}

// The Bluetooth switch in the settings of a unit that has gone offline: a click sends nothing,
// says so, and the switch shows what the unit has, also when the dialog is opened again.
void TestPeltoWindow::bluetoothSwitchOfAnOfflineUnitStaysAsTheUnitHasIt()
{
    bench(1);
    if (QTest::currentTestFailed())
        return;
    ThreadedUnit& unit = *m_units.front();
    const QString serial = QString::number(unit.serial(), 16);
    QObject* page = testsPage();
    QVERIFY(page);
    QQuickItem* row = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((row = m_rig->item("deviceRow_" + serial, page)) && m_rig->shown(row), 20000);
    // The unit's features have been read: Bluetooth is off on it.
    QTRY_VERIFY_WITH_TIMEOUT(unit.requestsOf("<GetFeatures>") > 0, 20000);
    unit.unplug();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->velkor->getDeviceManager()->getConnectedDeviceSerials().isEmpty(), 30000);
    const int changes = unit.requestsOf("<SetFeature>");
    // The unit's row is in the list of offline units.
    QQuickItem* offline = m_rig->item("offlineList", page);
    QVERIFY(offline);
    QTRY_VERIFY_WITH_TIMEOUT((row = m_rig->item("deviceRow_" + serial, offline)) && m_rig->shown(row), 20000);
    QCOMPARE(row->property("linkIcon").toString(), QString("device/usb_unconnected"));
    QObject* dialog = m_rig->find("deviceSettingsDialog", row);
    QVERIFY(dialog);
    // The report of the lost link stays at the bottom of the window until it is closed.
    const QString lost = "Interface disconnected: " + unit.port();
    const auto lostReport = [&]() -> QQuickItem* {
        for (QQuickItem* message : m_rig->shownItems("snackbarText")) {
            if (message->property("text").toString() == lost)
                return message;
        }
        return nullptr;
    };
    if (QQuickItem* report = lostReport()) {
        m_rig->click(m_rig->itemWithText("Close", report->parentItem()));
        QTRY_VERIFY(!lostReport());
    }
    // The row lies at the window's bottom edge: the news of the connection has passed first.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig->shownItems("snackbarText").isEmpty(), 10000);
    for (int opening = 0; opening < 2; ++opening) {
        m_rig->click(m_rig->item("settingsButton", row));
        QTRY_VERIFY(dialog->property("showing").toBool());
        QQuickItem* toggle = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((toggle = m_rig->item("bluetoothSwitch", dialog)) && m_rig->shown(toggle), 10000);
        QVERIFY(!toggle->property("checked").toBool());
        if (opening == 0) {
            m_rig->click(toggle);
            QQuickItem* note = nullptr;
            QTRY_VERIFY((note = m_rig->item("bluetoothNote", dialog)) && m_rig->shown(note));
            QCOMPARE(note->property("text").toString(), QString("Not changed: the unit is offline."));
            QVERIFY(!toggle->property("checked").toBool());
        }
        m_rig->click(qobject_cast<QQuickItem*>(dialog->property("positiveButton").value<QObject*>()));
        QTRY_VERIFY(!dialog->property("showing").toBool());
    }
    QCOMPARE(unit.requestsOf("<SetFeature>"), changes);
}

VELKOR_TEST_WIDGETS_MAIN(TestPeltoWindow)
#include "tst_peltowindow.moc"

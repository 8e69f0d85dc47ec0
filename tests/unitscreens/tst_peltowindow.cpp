// The bench edition's window as the program loads it: its two pages, the built-in tests started
// from the test page with their buttons' colours, the feature tool over the online units, and the
// commands to every connected unit, each asked once with the number of units it reaches.
// Simulated units on pseudo-terminals stand on the bench ("Interfaces/ExtraSerialPorts").

#include "EditionWindowRig.h"

#include "Controller/TestController.h"
#include "Datalayer/FilteredDevicesModel.h"
#include "Test/TestCase.h"
#include "VelkorHelper.h"
#include "upload/UploadRig.h"

#include <QColor>
#include <QtTest/QtTest>

using namespace UnitScreens;
using UploadTest::ThreadedUnit;

class TestPeltoWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesAndFeatureToolWithoutUnits();
    void combinedTestMarksItsButtons();
    void featureSetReachesEveryUnit();
    void refusedFeatureShowsTheUnitsValue();
    void commandsAskOnceNamingTheUnits();

private:
    // The window with `count` units of any type on the bench, the test page loaded.
    void bench(int count);
    QObject* testsPage();
    // The question of the confirmation dialog, once it shows.
    QObject* confirmation(QObject* page);
    int requestsOf(ThreadedUnit& unit, const QByteArray& tag, const QByteArray& payload = QByteArray());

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
    for (int i = 0; i < count; ++i) {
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
    connect(tests, &TestController::testCaseSignal, this,
            [&](int testCase, int result) { reports.append({ testCase, result }); });
    auto button = [&](int testCase) { return rig.item("testButton" + QString::number(testCase), page); };

    // The sequence runs its five tests in order; on an empty bench each fails its
    // preconditions, and its button turns red.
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
        QCOMPARE(button(sequence.at(i))->property("backgroundColor").value<QColor>(), QColor("red"));
    }
    for (int other : { TestCase::TcBigDataKevro, TestCase::TcKevro, TestCase::TcLoadingTimes })
        QVERIFY(button(other)->property("backgroundColor").value<QColor>() != QColor("red"));

    // A running test blinks its button (gold and black); a pass turns it yellow-green. The
    // runner's own report is sent here: a passing test needs units this bench does not have.
    QQuickItem* record = button(TestCase::TcSetupRecordUpload);
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_RUNNING);
    QSet<QString> colours;
    QTRY_VERIFY_WITH_TIMEOUT((colours.insert(record->property("textColor").value<QColor>().name()),
                              colours.contains("#ffd700") && colours.contains("#000000")),
                             3000);
    emit tests->testCaseSignal(TestCase::TcSetupRecordUpload, TestCase::RESULT_PASS);
    QCOMPARE(record->property("blinking").toBool(), false);
    QCOMPARE(record->property("backgroundColor").value<QColor>(), QColor("yellowgreen"));
    // A test without a button here (a command-line test) changes nothing.
    emit tests->testCaseSignal(TestCase::TcTestMultipleRecords, TestCase::RESULT_FAIL);
    QCOMPARE(record->property("backgroundColor").value<QColor>(), QColor("yellowgreen"));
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

VELKOR_TEST_WIDGETS_MAIN(TestPeltoWindow)
#include "tst_peltowindow.moc"

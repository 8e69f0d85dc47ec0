/*
 * Calls the helper from QML and not from C++, to show that the methods can be reached there and
 * that arguments and results survive the conversion. Each row holds a script and the text it
 * should produce. The script is wrapped into a function of a small QML object, created in an
 * engine shared by the rows, then run and compared as text. Settings and the "helper" context
 * property are prepared once, before the first row.
 */
#include "support/TestEnvironment.h"

#include "Helper.h"
#include "VelkorHelper.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QUrl>

using VelkorTest::TestEnvironment;

// The screens reach the text tables, geometry helpers and small stores through the context
// property "helper": each call below must be invokable from QML with QML's own value types.
class TestHelperQml : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void calls_data();
    void calls();

private:
    // The engine must outlive the objects created from it; as a member it stays alive through all
    // rows.
    QQmlEngine m_engine;
};

// Runs once and not before each row, so the rows share these settings and the session folder.
void TestHelperQml::initTestCase()
{
    TestEnvironment::clearSettings();
    const QString dir = TestEnvironment::instance()->makeTempDir("qml");
    Helper::getInstance()->setSetting("sessions", QStringList { QUrl::fromLocalFile(dir).toString() });
    Helper::getInstance()->setSetting("selectedSession", 0);
    // The format rows below expect these two values back, alone and joined.
    Helper::getInstance()->setSetting("dateFormat", "yy/MM/dd");
    Helper::getInstance()->setSetting("timeFormat", "hh:mm:ss");
    // The context does not take ownership of the helper, so destroying the engine leaves the
    // singleton alone.
    m_engine.rootContext()->setContextProperty("helper", VelkorHelper::getInstance());
}

void TestHelperQml::calls_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    // 3723004 ms = 1 * 3600000 + 2 * 60000 + 3 * 1000 + 4; the milliseconds are padded to three
    // digits.
    QTest::newRow("msToTimeString") << "helper.msToTimeString(3723004)" << "01:02:03:004";
    QTest::newRow("featureIndexToString") << "helper.featureIndexToString(5)" << "FEATURE_LIVE_BT";
    QTest::newRow("getActivityClassName") << "helper.getActivityClassName(2)" << "Walking";
    QTest::newRow("hrZoneString") << "helper.hrZoneString(4)" << "Hard";
    QTest::newRow("getDateFormat") << "helper.getDateFormat()" << "yy/MM/dd";
    QTest::newRow("getTimeFormat") << "helper.getTimeFormat()" << "hh:mm:ss";
    QTest::newRow("getDateTimeFormat") << "helper.getDateTimeFormat()" << "yy/MM/dd hh:mm:ss";
    // Derived from the two formats set above: "/" and ":" become "-" and the space becomes "_", as
    // a slash cannot be part of a file name.
    QTest::newRow("getDateTimeFilenameFormat") << "helper.getDateTimeFilenameFormat()" << "yy-MM-dd_hh-mm-ss";
    // toFixed(4) cuts off the digits in which floating point results may differ, so plain text can
    // be compared; pi / 2 gives 1.5708.
    QTest::newRow("angleBetweenVectors")
        << "helper.angleBetweenVectors(Qt.vector3d(1,0,0), Qt.vector3d(0,1,0)).toFixed(4)" << "1.5708";
    QTest::newRow("angleBetweenVectorsBeta")
        << "helper.angleBetweenVectorsBeta(Qt.vector3d(0,1,0), Qt.vector3d(1,0,0)).toFixed(4)" << "-1.5708";
    QTest::newRow("normalQuat") << "var q = helper.normalQuat(90, Qt.vector3d(0,0,2)); "
                                   "[q.scalar.toFixed(4), q.x, q.y, q.z.toFixed(4)].join(',')"
                                << "0.7071,0,0,0.7071";
    // The zero components may come out as tiny non-zero numbers. Rounding removes them before the
    // values are joined.
    QTest::newRow("rotateVectorByQuaternion")
        << "var v = helper.rotateVectorByQuaternion(Qt.vector3d(1,0,0), helper.normalQuat(90, Qt.vector3d(0,0,1))); "
           "[Math.round(v.x), Math.round(v.y), Math.round(v.z)].join(',')"
        << "0,1,0";
    QTest::newRow("addVectors") << "var v = helper.addVectors(Qt.vector3d(1,2,3), Qt.vector3d(1,1,1)); "
                                   "[v.x, v.y, v.z].join(',')"
                                << "2,3,4";
    QTest::newRow("getEulerFromQuaternion")
        << "var e = helper.getEulerFromQuaternion(helper.normalQuat(30, Qt.vector3d(1,0,0))); "
           "[Math.round(e.x), Math.round(e.y), Math.round(e.z)].join(',')"
        << "30,0,0";
    QTest::newRow("rad2Deg") << "helper.rad2Deg(Math.PI)" << "180";
    QTest::newRow("quaternionNoRoll") << "var q = helper.quaternionNoRoll(Qt.quaternion(1,0,0,0), 90); "
                                         "q.z.toFixed(4)"
                                      << "0.7071";
    // Without the third argument the length is 1. This form works in QML only if the default
    // argument is known to the meta-object, so both forms have a row.
    QTest::newRow("getQuaternionAxis, two arguments")
        << "var v = helper.getQuaternionAxis(Qt.quaternion(1,0,0,0), 2); [v.x, v.y, v.z].join(',')" << "0,0,1";
    QTest::newRow("getQuaternionAxis, three arguments")
        << "var v = helper.getQuaternionAxis(Qt.quaternion(1,0,0,0), 1, 2.0); [v.x, v.y, v.z].join(',')" << "0,2,0";
    QTest::newRow("normVectorLength") << "var v = helper.normVectorLength(Qt.vector3d(3,4,0), 10); "
                                         "[v.x, v.y, v.z].join(',')"
                                      << "6,8,0";
    // Covers both directions: the script object has to become a C++ map to be saved, and the
    // loaded map has to behave as a script object again, with a real array inside so that join()
    // works.
    QTest::newRow("JSON object round trip")
        << "helper.saveJsObject('LegPlot1a', {'zoom': 2, 'lines': ['a', 'b'], 'grid': {'on': true}}); "
           "var o = helper.loadJsObject('LegPlot1a'); [o.zoom, o.lines.join('+'), o.grid.on].join(',')"
        << "2,a+b,true";
    // Only the call itself is checked: 'ok' is reached if it raises no script error.
    QTest::newRow("updateRamLog") << "helper.updateRamLog(); 'ok'" << "ok";
    QTest::newRow("returnObject") << "helper.returnObject().language" << "QML";
    QTest::newRow("getMobileDeviceSerialString") << "helper.getMobileDeviceSerialString()" << "5233b";
    QTest::newRow("trackLabelFromID") << "helper.trackLabelFromID(0x801)" << "User Tag One";
}

void TestHelperQml::calls()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    // Evaluate the expression as the body of a function, the last statement giving the value.
    QStringList statements = expression.split("; ");
    statements.last() = "return " + statements.last() + ";";
    QQmlComponent runner(&m_engine);
    runner.setData("import QtQuick 2.0\nQtObject { function run() { " + statements.join("; ").toUtf8()
                       + " }\n}",
                   QUrl());
    // create() returns null if the text does not compile, and the caller owns the object. The
    // check that follows then shows the QML errors.
    std::unique_ptr<QObject> object(runner.create());
    QVERIFY2(object, qPrintable(runner.errorString()));
    QVariant result;
    // A QML function without declared types returns a QVariant, so the return argument has to be
    // of that type or the call is not matched.
    QVERIFY(QMetaObject::invokeMethod(object.get(), "run", Q_RETURN_ARG(QVariant, result)));
    QCOMPARE(result.toString(), expected);
}

VELKOR_TEST_GUI_MAIN(TestHelperQml)
#include "tst_helperqml.moc"

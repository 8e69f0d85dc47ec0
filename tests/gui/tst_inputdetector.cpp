// Input detector: which events of the application count as user input, that none is consumed,
// and that a key still reaches a focused text field after the detector saw it.

#include "support/TestEnvironment.h"

#include "Gui/InputDetector.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTouchEvent>

#include <memory>

namespace {

// Records the type of every event it receives.
class Receiver : public QObject
{
public:
    QList<int> received;

protected:
    bool event(QEvent* e) override
    {
        // The type is noted before the base class handles the event, so a list without it means
        // that the event never got here.
        received.append(int(e->type()));
        return QObject::event(e);
    }
};

// Builds an event of the concrete class that belongs to the type. Whoever receives an event picks
// the class to cast to by its type(), so a plain QEvent carrying a mouse or key type would be read
// as an object it is not. A new input type in the table needs its own case here unless a plain
// QEvent is enough for it.
std::unique_ptr<QEvent> makeEvent(QEvent::Type type)
{
    const QPointF p(10, 10);
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return std::make_unique<QMouseEvent>(type, p, p, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return std::make_unique<QKeyEvent>(type, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        return std::make_unique<QTouchEvent>(type);
    case QEvent::Wheel:
        return std::make_unique<QWheelEvent>(p, p, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                             Qt::NoScrollPhase, false);
    case QEvent::HoverMove:
        return std::make_unique<QHoverEvent>(type, p, p);
    case QEvent::FocusIn:
        return std::make_unique<QFocusEvent>(type);
    default:
        return std::make_unique<QEvent>(type);
    }
}

} // namespace

// The test table stores its cells through Qt's meta type system, which must know QEvent::Type
// before addColumn and QFETCH are used with it. The macro has to stand at global scope, outside
// the unnamed namespace.
Q_DECLARE_METATYPE(QEvent::Type)

class TestInputDetector : public QObject
{
    Q_OBJECT
private slots:
    void eventTypes_data();
    void eventTypes();
    void keyReachesTheFocusedTextField();
};

void TestInputDetector::eventTypes_data()
{
    QTest::addColumn<QEvent::Type>("type");
    QTest::addColumn<bool>("counted");
    QTest::newRow("mouse press") << QEvent::MouseButtonPress << true;
    QTest::newRow("mouse release") << QEvent::MouseButtonRelease << true;
    // Not counted by itself, yet a real double click still registers, because the press and
    // releases that come with it do count.
    QTest::newRow("double click") << QEvent::MouseButtonDblClick << false;
    QTest::newRow("mouse move") << QEvent::MouseMove << true;
    QTest::newRow("key press") << QEvent::KeyPress << true;
    QTest::newRow("key release") << QEvent::KeyRelease << true;
    QTest::newRow("touch begin") << QEvent::TouchBegin << true;
    QTest::newRow("touch update") << QEvent::TouchUpdate << true;
    QTest::newRow("touch end") << QEvent::TouchEnd << true;
    QTest::newRow("touch cancel") << QEvent::TouchCancel << false;
    QTest::newRow("wheel") << QEvent::Wheel << false;
    QTest::newRow("hover") << QEvent::HoverMove << false;
    QTest::newRow("focus") << QEvent::FocusIn << false;
    QTest::newRow("timer") << QEvent::Timer << false;
}

// Any object of the application: the detector sees the event first and lets it through.
void TestInputDetector::eventTypes()
{
    // The name and type given to QFETCH must match a column of the data function, or the row fails
    // at run time.
    QFETCH(QEvent::Type, type);
    QFETCH(bool, counted);
    // The detector is never told about the receiver, so a count of 1 shows that it watches the
    // whole application. A new one for each row starts the count at zero.
    InputDetector detector;
    QSignalSpy spy(&detector, &InputDetector::userEventOccurred);
    Receiver receiver;
    // sendEvent does not take ownership, so the event stays with this pointer. Delivery is
    // synchronous, which is why the results can be compared right after the call without waiting.
    std::unique_ptr<QEvent> event = makeEvent(type);
    QCoreApplication::sendEvent(&receiver, event.get());
    QCOMPARE(spy.count(), counted ? 1 : 0);
    // Comparing the whole list checks three things at once: the event arrived, it arrived once,
    // and its type was unchanged.
    QCOMPARE(receiver.received, QList<int> { int(type) });
}

void TestInputDetector::keyReachesTheFocusedTextField()
{
    // Declared before the component and the root object so that it is destroyed after both of
    // them.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\n"
                      "import QtQuick.Controls 2.15\n"
                      "import QtQuick.Window 2.15\n"
                      "Window {\n"
                      "  width: 300; height: 100; visible: true\n"
                      "  TextField { objectName: \"field\"; focus: true; width: 200 }\n"
                      "}\n",
                      QUrl());
    // The caller owns what create() returns. It is null when the QML does not compile or load, and
    // the next check then prints the reason.
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* window = qobject_cast<QQuickWindow*>(root.get());
    QVERIFY(window);
    // "focus: true" only marks the field within its window. It gets activeFocus, and with it the
    // keys, once the window itself is active, so the test waits for that before typing.
    window->requestActivate();
    QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
    QObject* field = root->findChild<QObject*>("field");
    QVERIFY(field);
    QTRY_VERIFY_WITH_TIMEOUT(field->property("activeFocus").toBool(), 10000);

    // Created only after the window has settled, so that events from showing and activating it are
    // not in the count.
    InputDetector detector;
    QSignalSpy spy(&detector, &InputDetector::userEventOccurred);
    // Each click is a press and a release, so two clicks give at least 4 signals. The check is a
    // lower bound because one key may be delivered to several objects on its way to the field.
    QTest::keyClick(window, Qt::Key_A);
    QTest::keyClick(window, Qt::Key_B);
    QTRY_COMPARE_WITH_TIMEOUT(field->property("text").toString(), QString("ab"), 10000);
    // Press and release of both keys, seen at least once each.
    QVERIFY2(spy.count() >= 4, qPrintable(QString::number(spy.count())));
}

VELKOR_TEST_GUI_MAIN(TestInputDetector)
#include "tst_inputdetector.moc"

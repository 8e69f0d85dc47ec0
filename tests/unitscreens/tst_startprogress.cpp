// Each unit edition's window as the program loads it, watched from before its first frame until
// the stored measurement list is loaded and the progress dialog has closed again: the shared
// progress dialog shows the first load as under way (the editions on the shared window frame
// report it, titled "Initializing...") and never shows "Failed.", and no QML warning comes up on
// the way (the window takes its size with the dialog open).

#include "EditionWindowRig.h"
#include "StoredRecords.h"

#include "Controller/MeasurementController.h"
#include "Datalayer/Measurement.h"

#include <QQmlProperty>
#include <QtTest/QtTest>

using namespace UnitScreens;

namespace {

// What the progress dialog shows at one moment.
struct DialogState
{
    bool shown = false;
    QString title;
    QString label;

    QString describe() const { return QString("%1 \"%2\" \"%3\"").arg(shown ? "shown" : "hidden", title, label); }
};

// Records the progress dialog's state when the watch starts, at every frame of the window and at
// every change of what it shows, so that a state shown between two frames is not missed either.
class DialogWatch : public QObject
{
    Q_OBJECT
public:
    DialogWatch(QQuickWindow* window, QObject* dialog)
        : m_dialog(dialog)
        , m_label(dialog->property("taskProgressLabel").value<QObject*>())
    {
        take();
        connect(window, &QQuickWindow::frameSwapped, this, [this] {
            ++frames;
            take();
        });
        QQmlProperty(m_dialog, "visible").connectNotifySignal(this, SLOT(take()));
        QQmlProperty(m_dialog, "title").connectNotifySignal(this, SLOT(take()));
        if (m_label)
            QQmlProperty(m_label, "text").connectNotifySignal(this, SLOT(take()));
    }

    QString history() const
    {
        QStringList lines;
        for (const DialogState& state : states)
            lines << state.describe();
        return lines.join('\n');
    }

    QList<DialogState> states;
    int frames = 0;

public slots:
    void take()
    {
        const DialogState state { m_dialog->property("visible").toBool(), m_dialog->property("title").toString(),
                                  m_label ? m_label->property("text").toString() : QString() };
        if (states.isEmpty() || state.describe() != states.last().describe())
            states.append(state);
    }

private:
    QObject* m_dialog = nullptr;
    QObject* m_label = nullptr;
};

// The window's progress dialog (a popup: a child of the window or of its content item).
QObject* progressDialog(QQuickWindow* window)
{
    for (QObject* root : { static_cast<QObject*>(window), static_cast<QObject*>(window->contentItem()) }) {
        if (QObject* dialog = root->findChild<QObject*>(QStringLiteral("dialogIO")))
            return dialog;
    }
    return nullptr;
}

constexpr quint64 kMirvoMeasurement = 0x5a01;

void storeMirvoMeasurement()
{
    Measurement measurement(nullptr, kMirvoMeasurement);
    measurement.setMeasurementType(VelkorHelper::MIRVO);
    measurement.setLabel(QStringLiteral("Morning walk"));
    measurement.setStartTime(QDateTime(QDate(2026, 3, 2), QTime(9, 15)));
    measurement.setStopTime(QDateTime(QDate(2026, 3, 2), QTime(10, 15)));
    QVERIFY(measurement.saveToDisk());
}

} // namespace

class TestStartProgress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstLoadIsShownUnderWay_data();
    void firstLoadIsShownUnderWay();

private:
    std::unique_ptr<QmlWarnings> m_warnings;
};

void TestStartProgress::initTestCase()
{
    qputenv("VELKOR_BACKLIGHT_ROOT", VelkorTest::TestEnvironment::instance()->makeTempDir("backlight").toLocal8Bit());
}

void TestStartProgress::init()
{
    m_warnings = std::make_unique<QmlWarnings>();
}

void TestStartProgress::cleanup()
{
    const QStringList warnings = m_warnings->take();
    m_warnings.reset();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

void TestStartProgress::firstLoadIsShownUnderWay_data()
{
    QTest::addColumn<QString>("edition");
    // A stored measurement the list holds once it is loaded (0: the window loads no measurement
    // list at its start).
    QTest::addColumn<quint64>("measurement");
    QTest::newRow("MIRVO") << "MIRVO" << kMirvoMeasurement;
    QTest::newRow("KEVRO") << "KEVRO" << StoredRecords::kKevroPlans[0].id;
    QTest::newRow("TELBANE") << "TELBANE" << quint64(0xfa01);
    QTest::newRow("DALT") << "DALT" << quint64(0xda01);
    QTest::newRow("Pelto") << "Pelto" << quint64(0);
    QTest::newRow("QUENTOR") << "QUENTOR" << quint64(0);
}

void TestStartProgress::firstLoadIsShownUnderWay()
{
    QFETCH(QString, edition);
    QFETCH(quint64, measurement);
    std::unique_ptr<DialogWatch> watch;
    EditionWindowRig rig(
        edition, {},
        [edition] {
            if (edition == "MIRVO")
                storeMirvoMeasurement();
            else if (edition == "KEVRO" || edition == "DALT" || edition == "TELBANE")
                StoredRecords::write(edition);
        },
        [&watch](QQuickWindow* window) {
            if (QObject* dialog = progressDialog(window))
                watch = std::make_unique<DialogWatch>(window, dialog);
        });
    QVERIFY(rig.window);
    QVERIFY2(watch, "no progress dialog in the window");
    QVERIFY(QTest::qWaitForWindowExposed(rig.window));

    MeasurementController* measurements = rig.velkor->getMeasurementController();
    if (measurement != 0) {
        // The load is reported under way from the start.
        QVERIFY2(!watch->states.isEmpty() && watch->states.first().shown
                     && watch->states.first().title == "Initializing...",
                 qPrintable(watch->history()));
        QTRY_VERIFY_WITH_TIMEOUT(measurements->getMeasurementOnHostById(measurement), 30000);
        // Ready: the dialog says so and closes.
        QTRY_VERIFY2_WITH_TIMEOUT(!watch->states.last().shown, qPrintable(watch->history()), 30000);
        bool ready = false;
        for (const DialogState& state : qAsConst(watch->states))
            ready = ready || (state.shown && state.label == "Ready");
        QVERIFY2(ready, qPrintable(watch->history()));
    } else {
        // These windows load no measurement list: watched until their first screen is there and
        // has been drawn.
        QVERIFY(rig.loadedScreen(edition == "Pelto" ? "peltoEventLog" : "quentorDirectPage"));
        const int before = watch->frames;
        rig.window->update();
        QTRY_VERIFY_WITH_TIMEOUT(watch->frames > before, 30000);
    }
    watch->take();
    QVERIFY2(watch->frames > 0, "no frame of the window was seen");
    for (const DialogState& state : qAsConst(watch->states))
        QVERIFY2(state.label != "Failed." && state.title != "Failed.", qPrintable(watch->history()));
}

VELKOR_TEST_WIDGETS_MAIN(TestStartProgress)
#include "tst_startprogress.moc"

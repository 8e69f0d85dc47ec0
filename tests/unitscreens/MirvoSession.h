#pragma once
// What the raw-data (MIRVO) edition's window tests do as a user does: simulated units of the
// edition on pseudo-terminals, the page of a new measurement opened from the list, a recording
// started and stopped through its page, and a stored measurement opened from the list.

#include "EditionWindowRig.h"

#include "Datalayer/Measurement.h"
#include "upload/UploadRig.h"

#include <QtTest/QtTest>

namespace UnitScreens {
namespace MirvoSession {

// A unit of the raw-data edition's type (firmware character 12 is its model letter).
inline void makeMirvoUnit(UploadTest::ThreadedUnit& unit)
{
    unit.call([&] { unit.unit->sim.state().firmware = QByteArrayLiteral("170704000001B4MT"); });
}

// The page of a new measurement, opened with the list's "+" button; null when it did not come.
inline QObject* openNewMeasurement(EditionWindowRig& rig)
{
    if (!rig.loadedScreen("measurementsScreen"))
        return nullptr;
    QQuickItem* add = nullptr;
    if (!QTest::qWaitFor([&] { return (add = rig.item("addMeasurementButton")) && rig.shown(add); }, 20000))
        return nullptr;
    rig.click(add);
    QObject* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = rig.find("mirvoMeasurementDetails")) != nullptr && rig.pagesSettled(); },
                          10000);
    return page;
}

// Types the name into the page's name field.
inline void typeName(EditionWindowRig& rig, const QString& name)
{
    QQuickItem* field = rig.item("measurementLabelField");
    QVERIFY(field);
    field->forceActiveFocus();
    field->setProperty("text", QString());
    rig.type(name);
    QCOMPARE(field->property("text").toString(), name);
}

// A new measurement started on every online unit and stopped after a while, on its page; null
// when a step did not come.
inline QObject* recordAndStop(EditionWindowRig& rig, const QString& name, int recordMs = 2500)
{
    QObject* page = openNewMeasurement(rig);
    if (!page)
        return nullptr;
    QQuickItem* field = rig.item("measurementLabelField", page);
    field->forceActiveFocus();
    rig.type(name);
    QQuickItem* start = rig.item("startButton", page);
    if (!QTest::qWaitFor([&] { return start->isEnabled(); }, 5000))
        return nullptr;
    rig.click(start);

    // Running: the first step completes once the units report it; the stop step opens.
    if (!QTest::qWaitFor([&] { return page->property("runningStatus").toInt() == Measurement::STATUS_COMPLETELY; },
                         30000))
        return nullptr;
    QQuickItem* stop = rig.item("stoppedStep", page);
    if (!stop->property("active").toBool() || rig.item("uploadedStep", page)->property("active").toBool())
        return nullptr;
    QTest::qWait(recordMs);
    rig.click(stop);
    if (!QTest::qWaitFor([&] { return page->property("stoppedStatus").toInt() == Measurement::STATUS_COMPLETELY; },
                         30000))
        return nullptr;
    return page;
}

// Triggers the page's action of that name as the user does: its button in the page's action bar,
// or its entry in the bar's overflow menu.
inline void triggerPageAction(EditionWindowRig& rig, QObject* page, const QString& name)
{
    for (int i = 0; i < 5; ++i) {
        QQuickItem* button = rig.item("actionBarButton" + QString::number(i), page);
        QObject* action = button ? button->property("action").value<QObject*>() : nullptr;
        if (action && action->property("name").toString() == name && rig.shown(button)) {
            rig.click(button);
            return;
        }
    }
    QQuickItem* overflow = rig.item("actionBarOverflow", page);
    QVERIFY(overflow && rig.shown(overflow));
    rig.click(overflow);
    QQuickItem* entry = nullptr;
    QTRY_VERIFY2((entry = rig.itemWithText(name)) != nullptr, qPrintable(rig.shownTexts().join(" | ")));
    rig.click(entry);
}

// The page of a listed measurement, opened by a tap on its row; null when it did not come.
inline QObject* openListed(EditionWindowRig& rig, const QString& measurementId)
{
    if (!rig.loadedScreen("measurementsScreen"))
        return nullptr;
    QQuickItem* row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = rig.item("measurementRow_" + measurementId)) && rig.shown(row); }, 20000))
        return nullptr;
    rig.click(rig.item("measurementLabel", row));
    QObject* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = rig.find("mirvoMeasurementDetails")) != nullptr && rig.pagesSettled(); },
                          10000);
    return page;
}

// The plot page of a unit of the measurement, opened with the eye button of the unit's row in
// the page's unit list; null when it did not come.
inline QObject* openPlotPage(EditionWindowRig& rig, QObject* page, quint64 serial)
{
    QQuickItem* row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = rig.item("deviceRow_" + QString::number(serial, 16), page)) && rig.shown(row); },
                         10000))
        return nullptr;
    rig.click(rig.item("eyeButton", row));
    QObject* plotPage = nullptr;
    (void)QTest::qWaitFor([&] { return (plotPage = rig.find("plotterPage")) != nullptr && rig.pagesSettled(); }, 10000);
    return plotPage;
}

// Picks the plot of that name in the plot page's chooser, which opens by itself while the page
// has no saved plots.
inline void choosePlot(EditionWindowRig& rig, QObject* plotPage, const QString& name)
{
    QObject* chooser = rig.find("plotterChooser", plotPage);
    QVERIFY(chooser);
    QTRY_VERIFY_WITH_TIMEOUT(chooser->property("opened").toBool(), 20000);
    QQuickItem* card = nullptr;
    QTRY_VERIFY((card = rig.itemWithText(name, chooser)) != nullptr);
    rig.click(card);
    QTRY_VERIFY(!chooser->property("visible").toBool());
}

// The names of the icons a row of track icons shows, in their order.
inline QStringList iconNames(QQuickItem* row)
{
    QStringList names;
    for (QQuickItem* child : row ? row->childItems() : QList<QQuickItem*>()) {
        const QVariant name = child->property("name");
        if (name.isValid() && child->isVisible())
            names << name.toString();
    }
    return names;
}

} // namespace MirvoSession
} // namespace UnitScreens

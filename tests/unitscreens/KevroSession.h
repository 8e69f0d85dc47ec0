#pragma once
// What the activity (KEVRO) edition's window tests do as a user does.

#include "EditionWindowRig.h"

#include <QtTest/QtTest>

namespace UnitScreens {

// The page of the stored measurement with that label, opened from the measurements tab once
// its data are loaded; null when it did not come.
inline QObject* openKevroMeasurement(EditionWindowRig& rig, const QString& label)
{
    QObject* tab = rig.loadedScreen("kevroMeasurementsTab");
    if (!tab)
        return nullptr;
    QQuickItem* row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = rig.itemWithText(label, tab)) != nullptr; }, 20000))
        return nullptr;
    rig.click(row);
    QObject* page = nullptr;
    (void)QTest::qWaitFor([&] { return (page = rig.find("kevroMeasurementDetails")) != nullptr && rig.pagesSettled(); },
                          10000);
    // The loading dialog closes once the measurement's data are in.
    (void)QTest::qWaitFor([&] { return page && !rig.modalDialogOpen() && !page->property("loadingData").toBool(); },
                          20000);
    return page;
}

} // namespace UnitScreens

#pragma once
// Checks of the window's task dialogs as the user meets them: a failure that stays until it is
// closed, and an export dialog that refuses to start.

#include "EditionWindowRig.h"
#include "Gui/NotificationHub.h"

#include <QtTest/QtTest>

namespace UnitScreens {

// The task dialog shows an end under that title, with that label, that stays: its button shown
// and enabled, no close pending. The button closes it and aborts nothing (no upload report
// follows).
inline void closeTaskEnd(EditionWindowRig& rig, QObject* dialog, const QString& title, const QString& label,
                         const QString& button)
{
    QVERIFY(dialog->property("showing").toBool());
    QCOMPARE(dialog->property("title").toString(), title);
    QCOMPARE(dialog->property("taskProgressLabel").value<QObject*>()->property("text").toString(), label);
    auto* done = dialog->property("negativeButton").value<QQuickItem*>();
    // Shown once the dialog's opening has faded in.
    QTRY_VERIFY(rig.shown(done) && done->isEnabled());
    QCOMPARE(done->property("text").toString(), button);
    QVERIFY(!rig.find("dialogActiveTaskCloseTimer", dialog)->property("running").toBool());
    QSignalSpy uploads(NotificationHub::instance(), &NotificationHub::progressUpload);
    rig.click(done);
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QCOMPARE(uploads.count(), 0);
}

// A failure under that title: "Failed.", closed by "Done" (an upload's end: by "Close").
inline void closeTaskFailure(EditionWindowRig& rig, QObject* dialog, const QString& title)
{
    closeTaskEnd(rig, dialog, title, QStringLiteral("Failed."),
                 title == QStringLiteral("Upload") ? QStringLiteral("Close") : QStringLiteral("Done"));
}

// The export dialog refuses to start for that reason: it says so, "Export" cannot be pressed,
// and a click on it leaves the dialog open and starts no task.
inline void verifyExportRefused(EditionWindowRig& rig, QObject* dialog, const QString& reason)
{
    QQuickItem* refusal = rig.item(QStringLiteral("exportRefusal"), dialog);
    QVERIFY(refusal);
    QTRY_VERIFY(rig.shown(refusal));
    QCOMPARE(refusal->property("text").toString(), reason);
    auto* start = dialog->property("positiveButton").value<QQuickItem*>();
    QVERIFY(!start->isEnabled());
    rig.click(start);
    QTest::qWait(300);
    QVERIFY(dialog->property("visible").toBool());
    QVERIFY(!rig.find(QStringLiteral("dialogIO"))->property("visible").toBool());
}

} // namespace UnitScreens

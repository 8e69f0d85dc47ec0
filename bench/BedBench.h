#pragma once
// The hospital controller of the bed benchmarks: started on the benchmark's clock (the service's
// time agrees with it, so the measurement starts at once) with the bed sensor online. Its
// per-second tick and sample-number refresh wait `timerMs`: the benchmark drives them itself.

#include "Lintra/Controller/HospitalController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include <memory>

namespace BenchSupport {

inline std::unique_ptr<HospitalController> startedBedController(const QDateTime& now, int timerMs)
{
    HospitalController::Timing timing;
    timing.halSettleMs = 0;
    timing.secondMs = timerMs;
    timing.sampleNumberMs = timerMs;
    auto controller = std::make_unique<HospitalController>(nullptr, nullptr, nullptr, nullptr, timing);
    QMetaObject::invokeMethod(controller.get(), "setTime", Q_ARG(QDateTime, now));
    QElapsedTimer waited;
    waited.start();
    while (!controller->getMeasurement() && waited.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (controller->getMeasurement())
        controller->handleSensorOnline(true);
    return controller;
}

} // namespace BenchSupport

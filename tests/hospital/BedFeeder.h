#pragma once
// Poll cycles of the two load-cell boards delivered to a hospital controller on a fake clock, and
// the loads of a bed that the sample-path tests use.

#include "support/FakeClock.h"

#include "Lintra/Controller/HospitalController.h"

#include <array>

namespace HospitalTest {

using Load = std::array<int, 8>;
const Load kEmpty { 0, 0, 0, 0, 0, 0, 0, 0 };
// 10000 a channel: a quantised force of 8 x 312 = 2496, above the occupancy threshold.
const Load kLying { 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000 };
// The same force on the head cells (lever 325) or the foot cells (lever -325).
const Load kHead { 0, 40000, 40000, 0, 0, 0, 0, 0 };
const Load kFoot { 0, 0, 0, 0, 0, 40000, 40000, 0 };

// Feeds poll cycles as the bed sensor worker delivers them (board 0, then board 1 with the same
// data id), one every 50 ms of the fake clock, with the sample-number refresh before each. The
// per-second tick comes half-way between two of the sample path's one-second evaluations (which
// run on samples 1, 21, 41, ...), so a state change lies 11 samples after the last tick; `tick`
// false leaves the tick out.
struct Feeder
{
    HospitalController* controller;
    VelkorTest::FakeClock* clock;
    quint16 dataId = 0;
    int cycles = 0;

    void advance()
    {
        clock->advanceMs(50);
        QMetaObject::invokeMethod(controller, "updateSampleNumber");
        if (++cycles % 20 == 10)
            controller->secondPassed();
    }
    void cycle(const Load& v, bool tick = true)
    {
        clock->advanceMs(50);
        QMetaObject::invokeMethod(controller, "updateSampleNumber");
        ++dataId;
        controller->newData(dataId, v[0], v[1], v[2], v[3], 0);
        controller->newData(dataId, v[4], v[5], v[6], v[7], 1);
        if (++cycles % 20 == 10 && tick)
            controller->secondPassed();
    }
    void run(int count, const Load& v)
    {
        for (int i = 0; i < count; ++i)
            cycle(v);
    }
    // Occupied bed, a still first minute, then a movement from the middle to the head.
    void lieStillThenMoveToTheHead()
    {
        run(20, kEmpty);
        run(60 * 20, kLying);
        for (int i = 0; i < 4 * 20; ++i)
            cycle((i / 2) % 2 ? kFoot : kHead);
        run(25 * 20, kHead);
    }
};

} // namespace HospitalTest

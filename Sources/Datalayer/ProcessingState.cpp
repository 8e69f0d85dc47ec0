/*
 * Holds one kit's progress entry and compares two entries by the number in their progress text.
 */
#include "ProcessingState.h"

#include <QDebug>

namespace {
int progressOf(QObject* o)
{
    const auto* state = qobject_cast<ProcessingState*>(o);
    if (!state)
        return 0;
    bool ok = false;
    // The whole text must be an integer: "40" gives 40, "40%" or an empty text 0.
    const int value = state->getKitProcess().toInt(&ok, 10);
    return ok ? value : 0;
}
}

ProcessingState::ProcessingState(QObject* parent, QString kitName, QString kitProcess)
    : QObject(parent)
    , kitName(std::move(kitName))
    , kitProcess(std::move(kitProcess))
{
}

ProcessingState::~ProcessingState()
{
    qDebug().noquote() << "processing state destroyed";
}

bool ProcessingState::lowerProgressThan(QObject* a, QObject* b)
{
    return progressOf(a) < progressOf(b);
}

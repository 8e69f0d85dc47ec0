/*
 * Turns input events into one signal: Qt calls eventFilter() before an event reaches its receiver,
 * and isUserInput() decides by type whether the signal goes out.
 */
#include "InputDetector.h"

#include <QCoreApplication>
#include <QEvent>

InputDetector::InputDetector(QObject* parent)
    : QObject(parent)
{
    // Without an application object nothing is installed, so that object must exist first.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool InputDetector::isUserInput(int eventType)
{
    switch (eventType) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

bool InputDetector::eventFilter(QObject* watched, QEvent* event)
{
    Q_UNUSED(watched)
    if (isUserInput(event->type()))
        emit userEventOccurred();
    return false;
}

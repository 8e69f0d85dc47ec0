#pragma once
// Watches every event of the application and reports user input: mouse presses, releases and
// moves, key presses and releases, and touch begin, update and end. Double clicks, wheel, hover,
// touch cancel and every other event are not input in this sense. No event is consumed or
// changed. One touch produces several events (the touch events and the mouse events made from
// them, each seen once per receiving object): a receiver takes the signal as "input happened
// just now", never as a count of touches.

#include <QObject>

class QEvent;

class InputDetector : public QObject
{
    Q_OBJECT
public:
    // Installs itself as an event filter on the application object.
    explicit InputDetector(QObject* parent = nullptr);

    // True for the event types that count as user input.
    static bool isUserInput(int eventType);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void userEventOccurred();
};

/*
 * Holds the values of one movement, which can be reset or copied field by field, since a QObject
 * cannot be assigned.
 */
#include "Movement.h"

#include "Log/LoggingCategories.h"

Movement::Movement(QObject* parent) : QObject(parent) {}

void Movement::clear()
{
    movementStart = 0.0;
    movementEnd = 0.0;
    displacement = 0.0;
    isRelevant = false;
    movementSampleNumber = 0;
}

void Movement::assign(const Movement& other)
{
    movementStart = other.movementStart;
    movementEnd = other.movementEnd;
    displacement = other.displacement;
    isRelevant = other.isRelevant;
    movementSampleNumber = other.movementSampleNumber;
}

// Needs the start set first: start 2.5 and end 1.0 give -1.5. A later setMovementStart() does not
// recompute it.
void Movement::setMovementEnd(double value)
{
    movementEnd = value;
    displacement = movementEnd - movementStart;
    qCDebug(vkDsp).noquote() << "Displacement: " << displacement;
}

/*
 * Creates the one shared report on first use and keeps it.
 */
#include "MessageEnginesIdle.h"

MessageEnginesIdle* MessageEnginesIdle::instance()
{
    static MessageEnginesIdle report;
    return &report;
}

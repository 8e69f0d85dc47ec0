#include "ProcessorController.h"

double ProcessorController::getProcessorVersion(int processorID)
{
    switch (processorID) {
    case KKevroProcessor:
        return 1.01;
    case KDaltProcessor:
        return 1.024;
    default:
        return 0.0;
    }
}

#pragma once
// The processor controller's version table: the current version of each processor. Kits record
// the version that processed them and are processed again once their processor's version is
// newer. The controller's queue and processor creation join this class with processing.

class ProcessorController
{
public:
    // Processor ids whose version is recorded (the family in the high byte).
    static constexpr int KDaltProcessor = 257;
    static constexpr int KKevroProcessor = 1536;

    // The current version of that processor; 0 for a processor without a version.
    static double getProcessorVersion(int processorID);
};

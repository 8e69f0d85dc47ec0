#pragma once
// Base of the processors that call the numeric routines: turns track samples and lists of
// samples into the routines' growable double arrays (one dimension, owning their data). The
// caller owns every array it gets and destroys it with emxDestroyArray_real_T.

#include "DSP/CalqonCode/Common_Calqon/common_generated_types.h"
#include "DSP/Processor.h"

class CalqonProcessor : public Processor
{
    Q_OBJECT

public:
    CalqonProcessor();

    static emxArray_real_T* createCalqonDoubleArray(int numDimensions, int* size);
    static emxArray_real_T* InitCalqonDoubleArray(int size);
    static emxArray_real_T* fillCalqonArrayWithSamplesNew(QList<quint32> sampleList);
    static emxArray_real_T* fillCalqonArrayWithSamplesNew(QList<double> sampleList);
    static emxArray_real_T* fillCalqonArrayWithSamples(QList<quint32>* sampleList);
    static emxArray_real_T* fillCalqonArrayWithSamples(QList<double>* sampleList);
    // The sample numbers (returnT) or the values of the track TrackId of localSourceTracks in
    // minSample..maxSample; releases that range on the track afterwards.
    emxArray_real_T* fillCalqonArrayFromTrack(QMap<quint64, Track*> localSourceTracks, quint64 deviceSerial,
                                              quint64 TrackId, quint32 minSample, quint32 maxSample, bool returnT);
    static double argInit_real_T();
    static void argInit_3x1_real_T(double* result);
    static void argInit_3x3_real_T(double* result);
};

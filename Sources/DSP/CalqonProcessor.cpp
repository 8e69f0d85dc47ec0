/*
 * Turns sample lists and track ranges into the heap-allocated double arrays that the numeric
 * routines read. Every array comes from createCalqonDoubleArray; InitCalqonDoubleArray sets its
 * elements to the start value and the fill functions then copy samples over them.
 * fillCalqonArrayFromTrack puts a track lookup and the release of the source range in front of
 * that. chunkSampleRanges stands apart: it gives the ranges by which a caller walks a track one
 * chunk at a time.
 */
#include "DSP/CalqonProcessor.h"

#include "DSP/CalqonCode/Common_Calqon/common_emxutil.h"
#include "Datalayer/Tracks/TrackChunk.h"
#include "Log/LoggingCategories.h"

#include <cstdlib>
#include <cstring>

CalqonProcessor::CalqonProcessor()
    : Processor(4)
{
}

emxArray_real_T* CalqonProcessor::createCalqonDoubleArray(int numDimensions, int* size)
{
    emxArray_real_T* array = nullptr;
    emxInit_real_T(&array, numDimensions);
    int numel = 1;
    for (int i = 0; i < numDimensions; ++i) {
        // Negative sizes count as zero, so sizes 3 and 4 give 12 elements, and a zero or negative
        // size gives an empty array.
        array->size[i] = size[i] > 0 ? size[i] : 0;
        numel *= array->size[i];
    }
    // An empty array still gets an allocation of zero elements.
    array->data = static_cast<double*>(std::calloc(size_t(numel > 0 ? numel : 1), sizeof(double)));
    // For an empty array this stays 0 although the block was requested with room for one double.
    array->allocatedSize = numel;
    array->canFreeData = true;
    return array;
}

emxArray_real_T* CalqonProcessor::InitCalqonDoubleArray(int size)
{
    int sizes[1] = { size };
    emxArray_real_T* array = createCalqonDoubleArray(1, sizes);
    for (int i = 0; i < array->size[0]; ++i)
        array->data[i] = argInit_real_T();
    return array;
}

emxArray_real_T* CalqonProcessor::fillCalqonArrayWithSamplesNew(QList<quint32> sampleList)
{
    emxArray_real_T* array = InitCalqonDoubleArray(sampleList.size());
    for (int i = 0; i < sampleList.size(); ++i)
        array->data[i] = double(sampleList.at(i));
    return array;
}

emxArray_real_T* CalqonProcessor::fillCalqonArrayWithSamplesNew(QList<double> sampleList)
{
    emxArray_real_T* array = InitCalqonDoubleArray(sampleList.size());
    for (int i = 0; i < sampleList.size(); ++i)
        array->data[i] = sampleList.at(i);
    return array;
}

// A null list counts as an empty one, so the caller gets an array to destroy in either case.
emxArray_real_T* CalqonProcessor::fillCalqonArrayWithSamples(QList<quint32>* sampleList)
{
    return fillCalqonArrayWithSamplesNew(sampleList ? *sampleList : QList<quint32>());
}

emxArray_real_T* CalqonProcessor::fillCalqonArrayWithSamples(QList<double>* sampleList)
{
    return fillCalqonArrayWithSamplesNew(sampleList ? *sampleList : QList<double>());
}

emxArray_real_T* CalqonProcessor::fillCalqonArrayFromTrack(QMap<quint64, Track*> localSourceTracks,
                                                           quint64 deviceSerial, quint64 TrackId, quint32 minSample,
                                                           quint32 maxSample, bool returnT)
{
    Track* track = localSourceTracks.value(TrackId);
    if (!track) {
        qCWarning(vkDsp).noquote() << " Track id: " << TrackId << " is not among the looked-up inputs";
        return InitCalqonDoubleArray(0);
    }
    const auto pairs = track->getScalarSamplePairs(minSample, maxSample);
    // The pairs are held in a local object, so the range can be released before they are copied.
    releaseSourceData(deviceSerial, { TrackId }, minSample, maxSample);
    if (returnT) {
        QList<quint32> numbers;
        numbers.reserve(pairs.first.size());
        for (unsigned int n : pairs.first)
            numbers.append(n);
        return fillCalqonArrayWithSamplesNew(numbers);
    }
    return fillCalqonArrayWithSamplesNew(pairs.second);
}

double CalqonProcessor::argInit_real_T()
{
    return 0.0;
}

void CalqonProcessor::argInit_3x1_real_T(double* result)
{
    for (int i = 0; i < 3; ++i)
        result[i] = argInit_real_T();
}

void CalqonProcessor::argInit_3x3_real_T(double* result)
{
    for (int i = 0; i < 9; ++i)
        result[i] = argInit_real_T();
}

QList<QPair<quint32, quint32>> CalqonProcessor::chunkSampleRanges(Track* track)
{
    QList<QPair<quint32, quint32>> ranges;
    if (!track)
        return ranges;
    for (TrackChunk* chunk : track->getTrackChunks()) {
        // Null and empty chunks add no range: chunks 0..99, an empty one and 500..599 give (0, 99)
        // and (500, 599).
        if (chunk && chunk->getNumberOfSamples() > 0)
            ranges.append(qMakePair(chunk->getMinSample(), chunk->getMaxSample()));
    }
    return ranges;
}

#pragma once
// One block of consecutive samples of a track, stored as a file of its own ("zdtc") and kept in
// memory only while somebody needs it. The header (ids, chunk number, first and last sample
// number, value range, count, type) is cheap to read and is all the track needs to place the
// chunk; the samples are read on demand and dropped again when nobody uses the chunk.
//
// Samples live in flat sorted arrays (SampleArrays.h); the file holds them in the form of the
// data stream's ordered maps (ChunkSampleCodec.h).
//
// Locks: the track's chunk-list lock, then the chunk's sample lock, then the modify lock
// (LockOrder.h). Operations that may call back into the track (loading files the chunk with its
// track as loaded; a changed first sample number re-files it) take the chunk-list lock first.

#include "Datalayer/Storable.h"
#include "Datalayer/Tracks/SampleArrays.h"
#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackType.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class TrackChunk : public Storable
{
    Q_OBJECT
public:
    TrackChunk(Track* track, quint64 measurementID, quint64 devSerial, quint32 trackId, TrackType Type,
               quint32 chunkNumber, quint32 minSample, bool isScanner, bool isCurrentChunk);
    ~TrackChunk() override;

    void setTrack(Track* track);
    Track* getTrack() const { return track.load(); }
    void setIsCurrentChunk(bool current) { isCurrentChunk.store(current); }
    bool getIsCurrentChunk() const { return isCurrentChunk.load(); }
    bool getIsScanner() const { return isScanner; }

    quint64 getMeasurementId() const { return measurementId; }
    quint64 getDeviceSerial() const { return deviceSerial; }
    quint32 getTrackIdValue() const { return trackId; }
    TrackType getType() const { return Type; }
    quint32 getMinSample() const { return minSample.load(std::memory_order_relaxed); }
    quint32 getMaxSample() const { return maxSample.load(std::memory_order_relaxed); }
    quint32 getChunkNumber() const { return chunkNumber; }
    quint32 getNumberOfSamples() const { return numberOfSamples.load(std::memory_order_relaxed); }
    quint32 getUsageCount() const { return usageCount.load(); }
    quint32 getMaxChunkSamples() const { return maxChunkSamples; }
    double getMinSampleValue() const;
    double getMaxSampleValue() const;
    bool isFull() const { return getNumberOfSamples() >= maxChunkSamples; }

    // Sets the chunk number before the header is known (a chunk listed by its file name keeps
    // that name even when its file cannot be read).
    void setChunkNumber(quint32 number) { chunkNumber = number; }
    // True once a read of the chunk's own file failed: such a chunk is never saved over its
    // file and takes no samples until a load succeeds.
    bool isUnreadable() const { return unreadable.load(); }

    // Pins: while the usage count is above 0 the samples stay in memory.
    void lockExternal();
    void unlockExternal();
    quint64 countMsSecondsUnneeded() const;
    // Order of the last unpin or load among all chunks (higher is more recent); the track gives
    // back its least recently used chunks first.
    quint64 getLastUseTick() const { return lastUseTick.load(std::memory_order_relaxed); }
    // Samples in memory differ from the chunk's file: changed since the last load or save.
    bool hasUnsavedChanges() const;

    bool initSampleVectorsIfNeeded();
    // The samples are in memory (the maps exist).
    bool hasSamplesInMemory() const;
    // The scalar or vector samples are in memory (what a release drops).
    bool holdsSampleArrays() const;

    bool loadSelfFromDisk() override;
    QString displayName() const override;
    QString generateFileName() const override;
    bool saveToDisk() override;
    QString storagePath() const override;
    QString entityName() const override;
    QString fileEnding() const override;
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;
    bool loadFileFromDisk(QString fileName, bool replaceOwnValues) override;

    bool releaseData();
    // releaseData for a chunk whose samples in memory are all on its file: a chunk with unsaved
    // changes keeps them. False when it kept its samples.
    bool releaseSavedData();
    bool sanityCheck();

    // ---- samples ----
    // Each add stores under its number (replacing) and returns true when the chunk is full.
    bool AddScalarSample(quint32 sampleNumber, double value);
    bool AddVectorSample(quint32 sampleNumber, QList<double> value);
    bool AddVectorSample(quint32 sampleNumber, const double* components, quint32 count);
    bool AddVariantMapSampleNew(quint32 sampleNumber, QVariantMap value);
    // Adds samples one after the other under one hold of the locks, as the single adds would,
    // and stops after the sample that fills the chunk. Returns how many were taken: n, fewer
    // when the chunk filled up, 0 when it refuses samples. Vector samples are `width`
    // components each, back to back.
    size_t AddScalarSamples(const quint32* sampleNumbers, const double* values, size_t n);
    size_t AddVectorSamples(const quint32* sampleNumbers, const double* components, quint32 width, size_t n);

    double getScalarSample(quint32 sampleNumber, bool* exactSampleFound, bool* inexactSampleFound,
                           quint32 maxSampleDistance, Track::SearchDirection direction, quint32* foundSampleNumber);
    QList<double> getVectorSample(quint32 sampleNumber, bool* exactsampleFound, bool* inexactsampleFound,
                                  quint32 maxSampleDistance, QList<double> result);
    QVariantMap getVariantMapSample(quint32 sampleNumber, bool* exactsampleFound, bool* inexactsampleFound,
                                    quint32 maxSampleDistance, QVariantMap result);

    QPair<QList<quint32>, QList<double>> getScalarSamplePairs(quint32 minSample, quint32 maxSample);
    QPair<QList<quint32>, QList<QList<double>>> getVectorSamplePairs(quint32 minSample, quint32 maxSample);
    QPair<QList<quint32>, QList<QVariantMap>> getVariantMapSamplePairs(quint32 minSample, quint32 maxSample);
    // The scalar range appended to plain arrays (the bulk readers' form of getScalarSamplePairs).
    bool appendScalarRange(quint32 minSample, quint32 maxSample, std::vector<quint32>& numbers,
                           std::vector<double>& values);
    // Hands the numbers and values of the range to visit as two arrays of count entries (the
    // chunk loaded first, its locks held meanwhile); false when it could not be loaded.
    bool visitScalarRange(quint32 minSample, quint32 maxSample,
                          const std::function<void(const quint32* numbers, const double* values, size_t count)>& visit);

    void removeSample(quint32 sampleNumber);
    void removeFirstSample();
    void removeLastSample();

    // Bytes the samples occupy in memory (arrays' capacity).
    size_t residentSampleBytes() const;

    QMutex* getSampleMutex() { return &sampleMutex; }

signals:
    void loadedTrackChunkFromDisk(TrackChunk* loadedTrackChunk);

public slots:
    void stillAlive();

private:
    friend class Track;
    friend QDataStream& operator>>(QDataStream& stream, TrackChunk& chunk);
    friend QDataStream& operator<<(QDataStream& stream, TrackChunk& chunk);

    // Reads one record into this chunk; the sample lock is held by the caller.
    void readRecordLocked(QDataStream& stream);
    enum class RemoveWhich { Number, First, Last };
    void removeImpl(RemoveWhich which, quint32 sampleNumber);
    // The scalar lookup on samples in memory; sample lock held.
    double scalarLookupLocked(quint32 sampleNumber, bool* exactSampleFound, bool* inexactSampleFound,
                              quint32 maxSampleDistance, Track::SearchDirection direction, quint32* foundSampleNumber);
    // The batch adds: insertOne(i) stores sample i; stops after the sample that fills the chunk.
    // Adds up to n samples until the chunk is full. A leading run of numbers strictly ascending
    // and above the chunk's last goes in at once through appendRun(from, count); the rest one by
    // one through insertOne(i), which replaces a sample of the same number.
    template <typename Samples, typename AppendRun, typename InsertOne>
    size_t addSamples(size_t n, const quint32* sampleNumbers, const char* caller, std::unique_ptr<Samples> TrackChunk::*samples,
                      AppendRun appendRun, InsertOne insertOne);
    void noteValues(const double* values, size_t n);
    // The adds of the track's writers, which hold its chunk-list lock already.
    bool addScalarSampleListLocked(quint32 sampleNumber, double value);
    bool addVectorSampleListLocked(quint32 sampleNumber, const double* components, quint32 count);
    // Loads the samples when they are not in memory; sample lock held. False when loading failed.
    bool ensureLoadedLocked();
    // Loads before an add when the chunk's file holds samples that are not in memory.
    bool prepareForAddLocked();
    void updateBoundsLocked();
    void noteValue(double value);
    // The samples in memory changed (sample lock held).
    void noteChange() { changeCount.fetch_add(1, std::memory_order_relaxed); }
    void stampUse();
    void modifyLock();
    void modifyUnlock();
    bool fileExists() const;
    // The numbers and samples of minSample..maxSample from the samples of one kind, loading the
    // chunk first; empty when it cannot be loaded.
    template<typename Value, typename Samples>
    QPair<QList<quint32>, QList<Value>> samplePairs(quint32 minSample, quint32 maxSample, const char* where,
                                                    std::unique_ptr<Samples> TrackChunk::*samples);

    const bool isScanner;
    std::atomic<bool> isCurrentChunk;
    std::atomic<quint32> usageCount { 0 };
    quint64 measurementId = 0;
    quint64 deviceSerial = 0;
    quint32 trackId = 0;
    quint32 chunkNumber = 0;
    std::atomic<quint32> minSample { 0 };
    std::atomic<quint32> maxSample { 0 };
    double minSampleValue;
    double maxSampleValue;
    std::atomic<quint32> numberOfSamples { 0 };
    TrackType Type;
    std::unique_ptr<ScalarSamples> scalarSamples;
    std::unique_ptr<VectorSamples> vectorSamples;
    std::unique_ptr<VariantMapSamples> variantMapSamples;
    std::atomic<Track*> track { nullptr };
    std::atomic<quint64> lastUsed { 0 };
    std::atomic<quint64> lastUseTick { 0 };
    // Changes of the samples in memory, and the count a load or a successful save found: equal
    // while the file holds what is in memory. changeCount: sample lock; savedChangeCount: sample
    // lock or modify lock.
    std::atomic<quint64> changeCount { 0 };
    std::atomic<quint64> savedChangeCount { 0 };
    QMutex sampleMutex { QMutex::Recursive };
    quint32 maxChunkSamples = 0;
    std::atomic<bool> unreadable { false };
    // A save takes a copy of the record under the sample lock and writes it under the modify
    // lock only, so that writers of samples do not wait for the disk; a copy older than the one
    // written last is not written. recordsTaken: sample lock; the others: modify lock.
    quint64 recordsTaken = 0;
    quint64 recordWritten = 0;
    const QByteArray* pendingRecord = nullptr;
};

// Diagnostic: logs how many chunks were loaded and released so far.
void loadStat();

QDataStream& operator<<(QDataStream& stream, TrackChunk& chunk);
QDataStream& operator>>(QDataStream& stream, TrackChunk& chunk);

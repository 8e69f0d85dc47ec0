#pragma once
// The tracks of one unit in one measurement, one per channel kind, found by track id. The list
// is a stored object ("zdt") whose record names the track files, so that a measurement opens
// by reading its track lists and then only the headers of their tracks.
//
// Locks: the list's modify lock (held by loading, unloadData and the destructor), then
// TrackAddMutex, which guards TrackMap and TrackOrder only while they are read or changed.

#include "Datalayer/Storable.h"
#include "Datalayer/Tracks/Track.h"

#include <QList>
#include <QMap>
#include <QMutex>

#include <atomic>

class TrackList : public Storable
{
    Q_OBJECT
public:
    TrackList(quint64 deviceSerial, quint64 measurementId);
    ~TrackList() override;

    quint16 numberOfTracks();
    quint16 getTrackIdByIndex(quint8 index);
    Track* getTrackByIndex(quint8 index);
    bool containsTrack(int trackID);
    // All tracks in ascending track id; the list keeps ownership.
    QList<Track*> getAllTracks();
    // The track of that id; with autoCreate a missing one is created, filed and saved, and a
    // concurrent caller gets the same track.
    Track* getTrackById(quint16 TrackId, bool autoCreate);
    // The ids in the order the tracks were (last) filed.
    QList<quint16> getTrackOrder();

    // The track ids that the stored list of that unit and measurement names, read from its record
    // alone (no track is made or loaded); empty when there is no such record, or one of a layout
    // before the track-file map, or a damaged one.
    static QList<quint16> storedTrackIds(quint64 deviceSerial, quint64 measurementId);

    quint64 getDeviceSerial() const { return deviceSerial; }
    quint64 getMeasurementId() const { return measurementId; }

    void emitComplete() { emit complete(this); }
    void unloadData();
    void unloadDataNoLock();
    void scanForMeasurementDataOnDisk();

    QString displayName() const override;
    QString generateFileName() const override;
    QString storagePath() const override;
    QString entityName() const override;
    QString fileEnding() const override;
    bool tryLoadFromStream(QDataStream& stream, bool replaceOwnValues, Storable** createdStorable) override;
    void saveToStream(QDataStream& stream) override;

signals:
    void trackListChanged(quint64 deviceSerial);
    void complete(TrackList* list);
    void loadedTrackListFromDisk(TrackList* tracklist);

public slots:
    // Files a track under its id; another track filed under that id before is destroyed (in its
    // own thread, once the events queued for it are done).
    Track* AddTrack(Track* trackToAdd, bool autosave = true);
    // Takes the track of that id out of the list and removes its stored samples and file; the
    // track is destroyed as a replaced one is. False when the list holds no such track.
    bool removeTrack(quint16 trackId);
    // The track of a unit's track header: found or created, then given the header's values; it
    // becomes the list's last track (positions in sample packets follow the header's order).
    Track* AddTrack(quint16 trackID, quint16 downSampling, quint8 trackWidth, quint8 configIndex);
    void saveAllTracksToDisk();
    // Refused (false) once the list has been unloaded and until a track is filed again: its
    // empty map would otherwise replace the stored list, for example when a save queued before
    // the unload runs after it.
    bool saveToDisk() override;

private:
    friend QDataStream& operator<<(QDataStream& stream, const TrackList& list);
    friend QDataStream& operator>>(QDataStream& stream, TrackList& list);

    // Files the track under TrackAddMutex; returns the track it replaced, if any.
    Track* fileTrackLocked(Track* track);
    // After filing: ids, optional saving and the change signal.
    void afterFiling(Track* track, bool autosave);
    void readRecord(QDataStream& stream);
    bool readInlineTracks(QDataStream& stream);
    bool readTrackFileMap(QDataStream& stream);

    QMap<quint16, Track*> TrackMap;
    QList<quint16> TrackOrder;
    quint64 deviceSerial = 0;
    quint64 measurementId = 0;
    QMutex TrackAddMutex;
    std::atomic<bool> unloaded { false };
};

QDataStream& operator<<(QDataStream& stream, const TrackList& list);
QDataStream& operator<<(QDataStream& stream, TrackList* list);
QDataStream& operator>>(QDataStream& stream, TrackList& list);
QDataStream& operator>>(QDataStream& stream, TrackList*& list);

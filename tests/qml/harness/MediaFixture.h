#pragma once
// Video for the video plot item's tests, published as `mediaFixture`: whether Qt Multimedia can
// play at all here (its media service plugins are installed), and short clips made at test time.

#include <QObject>
#include <QString>

class MediaFixture : public QObject
{
    Q_OBJECT
public:
    explicit MediaFixture(QObject* parent = nullptr);

    // True when a media service plugin is installed (without one no player can be created).
    Q_INVOKABLE bool mediaServiceAvailable() const;
    // Writes a Motion-JPEG AVI clip of `frames` frames at `fps` (a moving bar on a dark ground)
    // into the test's home folder and returns its file URL; empty on failure.
    Q_INVOKABLE QString makeClip(const QString& name, int frames, int fps) const;
};

/*
 * Checks three small data classes: the stored bytes and change signals of VideoMapping, the
 * ordering of ProcessingState by progress, and where ImageItem puts its picture when it paints.
 * The record tests assemble the expected bytes by hand from be64 and be32 and compare them with
 * what written() streams, so a layout change shows even if writer and reader change together. Each
 * test builds its own objects, and the tests share no state, so they can run in any order.
 */
#include "support/TestEnvironment.h"

#include "Datalayer/ImageItem.h"
#include "Datalayer/ProcessingState.h"
#include "Datalayer/StoredStream.h"
#include "Datalayer/VideoMapping.h"

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QtEndian>

#include <algorithm>

namespace {

// Most significant byte first, as the record has it on disk: 0x5F becomes seven zero bytes
// followed by 5F.
QByteArray be64(quint64 v)
{
    QByteArray b(8, '\0');
    qToBigEndian(v, b.data());
    return b;
}

QByteArray be32(quint32 v)
{
    QByteArray b(4, '\0');
    qToBigEndian(v, b.data());
    return b;
}

// prepare() has to run before the first value goes out, and the reading tests call it as well, so
// both ends work with the same stream settings.
QByteArray written(const VideoMapping& m)
{
    QByteArray bytes;
    QDataStream s(&bytes, QIODevice::WriteOnly);
    StoredStream::prepare(s);
    s << m;
    return bytes;
}

} // namespace

class TestSmallRecords : public QObject
{
    Q_OBJECT
private slots:
    void videoFileName_data();
    void videoFileName();
    void videoMappingRecord_data();
    void videoMappingRecord();
    void videoMappingShortRecord();
    void videoMappingSignals();
    void progressOrder();
    void imageItemPaints_data();
    void imageItemPaints();
};

void TestSmallRecords::videoFileName_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("name");
    QTest::newRow("deep local file") << QUrl::fromLocalFile("/media/usb/a/b/c/run 1.mp4") << "run 1.mp4";
    QTest::newRow("web address") << QUrl("https://example.org/v/run.mp4") << "";
    QTest::newRow("invalid") << QUrl() << "";
}

void TestSmallRecords::videoFileName()
{
    QFETCH(QUrl, url);
    QFETCH(QString, name);
    VideoMapping m(nullptr, 1, url);
    QCOMPARE(m.getVideoFileName(), name);
    QCOMPARE(m.property("videoFileName").toString(), name);
}

void TestSmallRecords::videoMappingRecord_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("urlBytes");
    // The space is stored percent-encoded, which makes the field 19 bytes long; be32(19) is then
    // the length word in front of it.
    QTest::newRow("local file") << QUrl::fromLocalFile("/v/a b.mp4") << QByteArray("file:///v/a%20b.mp4");
    // A default QByteArray is null and not just empty; the record test picks its length word by
    // that difference.
    QTest::newRow("invalid url") << QUrl("http://[bad") << QByteArray();
}

void TestSmallRecords::videoMappingRecord()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, urlBytes);
    VideoMapping m(nullptr, 0x5F, url);
    // A negative offset shows that the sign survives: as an unsigned word, -1500 is 0xFFFFFA24.
    m.setOffset(-1500);

    const QByteArray bytes = written(m);
    // An invalid URL goes out as a null byte array (length word 0xFFFFFFFF).
    const QByteArray urlField = urlBytes.isNull() ? be32(0xFFFFFFFFu) : be32(quint32(urlBytes.size())) + urlBytes;
    // Version word, id, URL field and offset, in this order. For the local file that is 8 + 8 + (4
    // + 19) + 4 = 43 bytes.
    QCOMPARE(bytes.toHex(), (be64(20190107) + be64(0x5F) + urlField + be32(quint32(-1500))).toHex());

    QDataStream in(bytes);
    StoredStream::prepare(in);
    VideoMapping* read = nullptr;
    in >> read;
    // The object created by the stream operator has no parent, so it is freed here, also when a
    // check below leaves the test early.
    QScopedPointer<VideoMapping> owner(read);
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(read && !read->parent());
    QCOMPARE(read->getMeasurementId(), quint64(0x5F));
    QCOMPARE(read->getVideoUrl(), url.isValid() ? url : QUrl());
    QCOMPARE(read->getOffset(), -1500);
}

void TestSmallRecords::videoMappingShortRecord()
{
    VideoMapping m(nullptr, 0x5F, QUrl::fromLocalFile("/v/x.mp4"));
    const QByteArray bytes = written(m);
    VideoMapping target(nullptr, 7, QUrl::fromLocalFile("/keep.mp4"));
    // Cutting two bytes damages just the four-byte offset at the end, so id and URL can still be
    // read. The target must keep its old values all the same, which would fail if fields were
    // assigned one by one while reading.
    QDataStream in(bytes.left(bytes.size() - 2));
    StoredStream::prepare(in);
    in >> target;
    QVERIFY(in.status() != QDataStream::Ok);
    QCOMPARE(target.getMeasurementId(), quint64(7));
    QCOMPARE(target.getVideoFileName(), QString("keep.mp4"));
}

void TestSmallRecords::videoMappingSignals()
{
    VideoMapping m(nullptr, 1, QUrl::fromLocalFile("/v/a.mp4"));
    QSignalSpy persist(&m, &VideoMapping::persistenChanged);
    QSignalSpy offset(&m, &VideoMapping::offsetChanged);
    QSignalSpy url(&m, &VideoMapping::videoUrlChanged);
    QSignalSpy name(&m, &VideoMapping::videoFileNameChanged);

    QVERIFY(m.setProperty("offset", 250)); // as a QML binding writes it
    QCOMPARE(m.getOffset(), 250);
    m.setOffset(250); // unchanged: nothing to save, nothing to refresh
    m.setVideoUrl(QUrl::fromLocalFile("/w/b.mp4"));
    m.setVideoUrl(QUrl::fromLocalFile("/x/b.mp4")); // same file name, other folder

    // Three real changes, one offset and two URLs. The last URL differs in its folder alone, so
    // the name is announced once, for a.mp4 to b.mp4.
    QCOMPARE(persist.count(), 3);
    QCOMPARE(offset.count(), 1);
    QCOMPARE(url.count(), 2);
    QCOMPARE(name.count(), 1);
}

void TestSmallRecords::progressOrder()
{
    QObject hub;
    QList<QObject*> states {
        new ProcessingState(&hub, "kit a", "40"),
        new ProcessingState(&hub, "kit b", "5"),
        new ProcessingState(&hub, "kit c", "n/a"),
        new ProcessingState(&hub, "kit d", "100"),
    };
    // Progress is compared as a number: as text, "100" would come before "40" and "5". The text
    // that is no number sorts lowest.
    std::sort(states.begin(), states.end(), ProcessingState::lowerProgressThan);
    QStringList order;
    for (QObject* o : states)
        order << qobject_cast<ProcessingState*>(o)->getKitName();
    QCOMPARE(order, (QStringList { "kit c", "kit b", "kit a", "kit d" }));
    QVERIFY(ProcessingState::lowerProgressThan(states[1], states[2]));
    // std::sort needs a strict order, so the reversed pair must not compare as lower too.
    QVERIFY(!ProcessingState::lowerProgressThan(states[2], states[1]));

    QTest::ignoreMessage(QtDebugMsg, "processing state destroyed");
    // Deleting a child also takes it out of hub, which frees the remaining three when it goes out
    // of scope.
    delete states.takeFirst();
}

void TestSmallRecords::imageItemPaints_data()
{
    QTest::addColumn<QSize>("item");
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("expected"); // where the picture must land in the item

    // The picture is scaled to the item's height: 50 / 100 = 0.5 turns 40 x 100 into 20 x 50, and
    // (200 - 20) / 2 = 90 is its left edge.
    QTest::newRow("half as high, centred") << QSize(200, 50) << QSize(40, 100) << QRect(90, 0, 20, 50);
    QTest::newRow("same height") << QSize(100, 60) << QSize(20, 60) << QRect(40, 0, 20, 60);
    // Scaled by 0.5 the picture is 200 wide in an item of 100. It starts at 0 and loses its right
    // part, instead of being centred at -50.
    QTest::newRow("wider than item") << QSize(100, 50) << QSize(400, 100) << QRect(0, 0, 200, 50);
}

void TestSmallRecords::imageItemPaints()
{
    QFETCH(QSize, item);
    QFETCH(QSize, picture);
    QFETCH(QRect, expected);

    // Left half blue, right half red, so a crop or a mirror shows.
    QImage source(picture, QImage::Format_ARGB32);
    source.fill(Qt::red);
    // The temporary painter ends with this statement, so none is active on the image when it is
    // handed on.
    QPainter(&source).fillRect(0, 0, picture.width() / 2, picture.height(), Qt::blue);

    ImageItem imageItem;
    QSignalSpy changed(&imageItem, &ImageItem::imageChanged);
    imageItem.setImage(source);
    QCOMPARE(changed.count(), 1);
    imageItem.setSize(item);

    QImage canvas(item, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    {
        // The inner block ends the painter before the canvas pixels are read.
        QPainter painter(&canvas);
        imageItem.paint(&painter);
    }
    const QRect visible = expected.intersected(canvas.rect());
    const int midY = visible.center().y();
    QCOMPARE(canvas.pixelColor(visible.left(), midY), QColor(Qt::blue));
    // QRect::right() is the last column inside the rectangle: 90 + 20 - 1 = 109 must be red and
    // 110 white. A picture cut off by the item has no right edge to look at.
    if (expected.right() < canvas.width()) {
        QCOMPARE(canvas.pixelColor(expected.right(), midY), QColor(Qt::red));
        if (expected.right() + 1 < canvas.width())
            QCOMPARE(canvas.pixelColor(expected.right() + 1, midY), QColor(Qt::white));
    }
    if (expected.left() > 0)
        QCOMPARE(canvas.pixelColor(expected.left() - 1, midY), QColor(Qt::white));
    QCOMPARE(canvas.pixelColor(visible.left(), visible.bottom()), QColor(Qt::blue));
}

VELKOR_TEST_GUI_MAIN(TestSmallRecords)
#include "tst_smallrecords.moc"

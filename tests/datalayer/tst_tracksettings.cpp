/*
 * Compares what TrackSettings::TrackSettingsFromId returns with a JSON catalogue and with values
 * written out in the code. The catalogue is parsed once and reaches the tests through reference().
 * One test matches it against the Track enums, and a data-driven one turns each tabled id into a
 * row and compares the settings field by field. Other tests cover ids without settings of their
 * own, translated label pieces, file names made from variable names, and who has to free the
 * component records.
 */
#include "support/TestEnvironment.h"

#include "Datalayer/Tracks/Track.h"
#include "Datalayer/Tracks/TrackSettings.h"
#include "Helper.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QTranslator>

// The reference data lists every channel kind as tabled: enumerator, id and, for kinds with an
// entry of their own, every field and every component.
static QJsonObject reference()
{
    // The lambda runs on the first call only, so the file is opened and parsed once per process;
    // later calls return an implicitly shared copy.
    static QJsonObject ref = [] {
        QFile f(VelkorTest::TestEnvironment::sourcePath("tests/datalayer/data/track_catalogue.json"));
        // The process ends here because loops over an empty catalogue would pass without checking
        // anything. A file that opens but does not parse gives an empty object, which the count
        // checks (245 ids, 222 entries) catch.
        if (!f.open(QIODevice::ReadOnly))
            qFatal("reference data missing");
        return QJsonDocument::fromJson(f.readAll()).object();
    }();
    return ref;
}

// An unlisted name gives -1 rather than the zero a default-made TrackType would hold, so a
// misspelt type in the catalogue cannot match whichever kind has the value 0.
static TrackType typeFromName(const QString& name)
{
    static const QHash<QString, TrackType> types = {
        { "Scalar", Scalar }, { "Vector", Vector }, { "DoriBlob", DoriBlob }, { "VariantMap", VariantMap }
    };
    return types.value(name, TrackType(-1));
}

// Compares with ==, since QCOMPARE accepts doubles that are merely close. Seventeen significant
// digits tell any two different doubles apart in the failure message. Both arguments appear twice
// in the expansion, so pass expressions without side effects.
#define COMPARE_EXACT(actual, expected) \
    QVERIFY2((actual) == (expected), qPrintable(QString("%1: %2 != %3").arg(#actual).arg(actual, 0, 'g', 17).arg(expected, 0, 'g', 17)))

// Marks every text it translates in the general object context, so a test sees which label
// pieces went through translation.
class MarkingTranslator : public QTranslator
{
public:
    // A QTranslator with no file loaded counts as empty, and installTranslator() then returns
    // false, which would fail the check in translatedPieces().
    bool isEmpty() const override { return false; }
    // A null result makes Qt go on to the next translator and finally to the source text, so texts
    // of another context, or with a disambiguation, come out unmarked.
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int) const override
    {
        if (qstrcmp(context, "QObject") != 0 || disambiguation)
            return QString();
        return QStringLiteral("<") + QString::fromUtf8(sourceText) + QStringLiteral(">");
    }
};

// Qt Test runs the private slots as tests. A slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row.
class TestTrackSettings : public QObject
{
    Q_OBJECT
private slots:
    void enumerations();
    void everyKind_data();
    void everyKind();
    void defaults_data();
    void defaults();
    void tabledFacts();
    void translatedPieces();
    void variableNamesNameOneFileEach();
    void componentOwnership();
};

// Equal counts, distinct ids and every tabled name resolving to its own id together show that
// neither the enum nor the catalogue has a key the other lacks.
void TestTrackSettings::enumerations()
{
    const QMetaEnum ids = QMetaEnum::fromType<Track::TrackIDs>();
    const QJsonArray tabled = reference().value("trackIds").toArray();
    QCOMPARE(tabled.size(), 245);
    QCOMPARE(ids.keyCount(), tabled.size());
    QSet<int> seen;
    for (const QJsonValue& v : tabled) {
        const QString name = v["name"].toString();
        const int id = v["id"].toInt();
        bool ok = false;
        QCOMPARE(ids.keyToValue(name.toLatin1(), &ok), id);
        QVERIFY2(ok, qPrintable(name));
        // Ids have to fit in 16 bits; defaults() uses 0x10000, the first value above that range,
        // as an id that cannot be tabled.
        QVERIFY2(id >= 0 && id < 0x10000, qPrintable(name));
        QVERIFY2(!seen.contains(id), qPrintable(name + " repeats an id"));
        seen.insert(id);
    }

    const QJsonObject columns = reference().value("columnEnums").toObject();
    QCOMPARE(columns.size(), 2);
    for (auto it = columns.begin(); it != columns.end(); ++it) {
        const QMetaObject& mo = Track::staticMetaObject;
        const QMetaEnum e = mo.enumerator(mo.indexOfEnumerator(it.key().toLatin1()));
        QVERIFY2(e.isValid(), qPrintable(it.key()));
        const QJsonArray keys = it.value().toArray();
        QCOMPARE(e.keyCount(), keys.size());
        // Unlike the ids, column keys are compared by position as well: the catalogue holds [name,
        // value] pairs in the order of declaration.
        for (int i = 0; i < keys.size(); ++i) {
            QCOMPARE(QString::fromLatin1(e.key(i)), keys[i][0].toString());
            QCOMPARE(e.value(i), keys[i][1].toInt());
        }
    }
    QCOMPARE(int(Track::Left), 0);
    QCOMPARE(int(Track::Right), 1);
}

void TestTrackSettings::everyKind_data()
{
    QTest::addColumn<QJsonObject>("tabled");
    int withEntry = 0;
    for (const QJsonValue& v : reference().value("trackIds").toArray()) {
        QTest::newRow(qPrintable(v["name"].toString())) << v.toObject();
        withEntry += v.toObject().contains("entry") ? 1 : 0;
    }
    // With 245 ids tabled, this leaves 23 rows for the branch of everyKind() that expects generic
    // settings.
    QCOMPARE(withEntry, 222);
}

void TestTrackSettings::everyKind()
{
    QFETCH(QJsonObject, tabled);
    const int id = tabled["id"].toInt();
    const TrackSettings s = TrackSettings::TrackSettingsFromId(Track::TrackIDs(id));
    QCOMPARE(int(s.TrackId), id);

    // An id that is enumerated but has no entry gets the same generic settings as an unknown one;
    // id 322 gives "Unknown Track (ID=322)" and "UnknownTrack_322".
    if (!tabled.contains("entry")) {
        QCOMPARE(s.Label, QString("Unknown Track (ID=%1)").arg(id));
        QCOMPARE(s.VarName, QString("UnknownTrack_%1").arg(id));
        QCOMPARE(s.Type, Scalar);
        QCOMPARE(s.Unit, QString("-"));
        QVERIFY(s.VectorIndices.isEmpty());
        QCOMPARE(s.sampleLookupTolerance, 0xFFFFFFFFu);
        return;
    }

    const QJsonObject e = tabled["entry"].toObject();
    QCOMPARE(s.Label, e["label"].toString());
    // The catalogue has to spell out null for a kind without a variable name: Qt reports a missing
    // key as undefined, not null, and the comparison would then expect an empty name.
    if (e["varName"].isNull())
        QCOMPARE(s.VarName, QString("UnknownTrack_%1").arg(id));
    else
        QCOMPARE(s.VarName, e["varName"].toString());
    QCOMPARE(s.Unit, e["unit"].toString());
    // Scale factors are tabled as text and must carry enough digits to parse to exactly the same
    // double, because this comparison allows no rounding difference.
    COMPARE_EXACT(s.ScaleFactor, e["scale"].toString().toDouble());
    QCOMPARE(s.Type, typeFromName(e["type"].toString()));
    QCOMPARE(s.Signed, e["signed"].toBool());
    QCOMPARE(int(s.precisionScalar), e["precision"].toInt());
    COMPARE_EXACT(s.minY, e["minY"].toDouble());
    COMPARE_EXACT(s.maxY, e["maxY"].toDouble());
    // Read as a double because toInt() cannot hold 0xFFFFFFFF and would return 0; a double
    // represents every 32-bit value exactly.
    QCOMPARE(s.sampleLookupTolerance, quint32(e["tolerance"].toDouble()));
    QCOMPARE(s.doEmitUpdates, e["emitUpdates"].toBool());
    QCOMPARE(s.maxNumberOfSamplesPerChunk, quint32(e["samplesPerChunk"].toInt()));

    const QJsonArray comps = e["components"].toArray();
    // A mismatch leaves the function here, so the loop below cannot index past the end of the
    // shorter list.
    QCOMPARE(s.VectorIndices.size(), comps.size());
    QCOMPARE(int(s.VectorLength), comps.size());
    for (int i = 0; i < comps.size(); ++i) {
        const VectorIndex* c = s.VectorIndices[i];
        const QJsonObject t = comps[i].toObject();
        QCOMPARE(c->Label, t["label"].toString());
        QCOMPARE(int(c->ByteWidth), t["width"].toInt());
        QCOMPARE(c->Signed, t["signed"].toBool());
        COMPARE_EXACT(c->ScaleFactor, t["scale"].toString().toDouble());
        QCOMPARE(c->Unit, t["unit"].toString());
        QCOMPARE(int(c->precision), t["precision"].toInt());
    }
}

void TestTrackSettings::defaults_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("decimal");
    QTest::newRow("Unknown") << 0 << "0";
    QTest::newRow("MPU9250_FUS_E_FUS") << 0x0142 << "322";
    QTest::newRow("LIS331DL_ACC_X") << 0x0410 << "1040";
    QTest::newRow("not enumerated") << 0x1234 << "4660";
    QTest::newRow("beyond 16 bits") << 0x10000 << "65536";
    // The decimal text is stated in the row, not computed: an id with all bits set has to print as
    // the signed -1, not as 4294967295.
    QTest::newRow("all bits set") << -1 << "-1";
}

// The requested id survives unchanged and goes into both texts, so two unknown channels still
// differ in name while all their other fields are equal.
void TestTrackSettings::defaults()
{
    QFETCH(int, id);
    QFETCH(QString, decimal);
    const TrackSettings s = TrackSettings::TrackSettingsFromId(Track::TrackIDs(id));
    QCOMPARE(int(s.TrackId), id);
    QCOMPARE(s.Label, "Unknown Track (ID=" + decimal + ")");
    QCOMPARE(s.VarName, "UnknownTrack_" + decimal);
    QCOMPARE(s.Unit, QString("-"));
    QCOMPARE(s.Type, Scalar);
    QCOMPARE(s.Signed, true);
    QCOMPARE(s.ScaleFactor, 1.0);
    QCOMPARE(int(s.precisionScalar), -1);
    QCOMPARE(s.minY, -17.0);
    QCOMPARE(s.maxY, 17.0);
    QVERIFY(s.VectorIndices.isEmpty());
    QCOMPARE(int(s.VectorLength), 0);
    QCOMPARE(s.doEmitUpdates, false);
    QCOMPARE(s.maxNumberOfSamplesPerChunk, 99968u);
    QCOMPARE(s.sampleLookupTolerance, 0xFFFFFFFFu);
}

// A few facts stated outright, checked independently of the reference data.
void TestTrackSettings::tabledFacts()
{
    const TrackSettings daily = TrackSettings::TrackSettingsFromId(Track::DSP_KEVRO_DAILY_STAT);
    QCOMPARE(int(daily.VectorLength), 34);
    QCOMPARE(daily.Label, QString());
    // Components are looked up through the column enumerators, which ties the order of the list to
    // the enum: a component inserted on one side only would shift the ones after it.
    QCOMPARE(daily.VectorIndices[Track::KEVROSumPAEEperActivityClass3PerDayColumn]->Label,
             QString("PAEE sum March With Backpack"));
    QCOMPARE(daily.VectorIndices[Track::KEVROTotalDeclinationColumn]->Unit, QString("m/day"));

    for (Track::TrackIDs id : { Track::K77_BED_SENSOR_TRACK_RAW, Track::K77_BED_SENSOR_TRACK }) {
        const TrackSettings bed = TrackSettings::TrackSettingsFromId(id);
        QCOMPARE(bed.VectorIndices.size(), 8);
        for (const VectorIndex* c : bed.VectorIndices) {
            QCOMPARE(int(c->ByteWidth), 3);
            QVERIFY(c->Signed);
        }
        QCOMPARE(bed.sampleLookupTolerance, 0u);
        QCOMPARE(bed.Unit, QString());
    }
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::K77_TOTAL_FORCE).sampleLookupTolerance, 21u);
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::K77_STATE).sampleLookupTolerance, 1201u);
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::K77_SUMMARY_60s).sampleLookupTolerance, 1201u);
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::K77_RELEVANT_MOVEMENTS).sampleLookupTolerance, 0u);

    const TrackSettings acc = TrackSettings::TrackSettingsFromId(Track::MPU9250_ACC_XYZ_RAW);
    // This kind has settings of its own but the generic name, so a name starting with
    // "UnknownTrack_" does not imply generic settings: the type is Vector, where the defaults give
    // Scalar.
    QCOMPARE(acc.VarName, QString("UnknownTrack_275"));
    QCOMPARE(acc.Type, Vector);
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::MAG_X_IDEAL).VarName, QString("MagXideal"));
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::DSP_SPLIT_BASED_AVERAGES).VectorIndices.size(), 5);
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::DSP_GONIO_VEC).VectorIndices[Track::QuatShinZCol]->Unit,
             QString(" - "));
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::DW1000_NETWORK_STATS).VectorIndices.size(), 23);
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::KQ_ECG_CHANNEL_1).ScaleFactor, 2400.0 / (1 << 23));
}

// Labels marked as translated go through the "QObject" context, others never; of the default
// label only the leading piece; of component labels only activity class names.
void TestTrackSettings::translatedPieces()
{
    MarkingTranslator marker;
    QVERIFY(QCoreApplication::installTranslator(&marker));
    // A failing check returns at once, so the removal sits in a guard that runs on every way out.
    // Being declared after marker, it runs before marker is destroyed.
    auto cleanup = qScopeGuard([&] { QCoreApplication::removeTranslator(&marker); });

    // The number stays outside the marks, so the translated source text ends at "ID=" and is the
    // same for every id.
    QCOMPARE(TrackSettings::TrackSettingsFromId(Track::TrackIDs(0x0142)).Label,
             QString("<Unknown Track (ID=>322)"));

    for (const QJsonValue& v : reference().value("trackIds").toArray()) {
        const QJsonObject e = v["entry"].toObject();
        if (e.isEmpty())
            continue;
        const TrackSettings s = TrackSettings::TrackSettingsFromId(Track::TrackIDs(v["id"].toInt()));
        const QString label = e["label"].toString();
        QCOMPARE(s.Label, e["translated"].toBool() ? "<" + label + ">" : label);
        QVERIFY(!s.VarName.contains('<') && !s.Unit.contains('<'));
        const QJsonArray comps = e["components"].toArray();
        for (int i = 0; i < comps.size(); ++i) {
            const QString piece = comps[i]["translatedPart"].toString();
            QString expected = comps[i]["label"].toString();
            // The translated part is the tail of the label. If "March With Backpack" (19
            // characters) is tabled for "PAEE sum March With Backpack" (28), the first 9 stay and
            // the result is "PAEE sum <March With Backpack>".
            if (!piece.isEmpty())
                expected = expected.left(expected.size() - piece.size()) + "<" + piece + ">";
            QCOMPARE(s.VectorIndices[i]->Label, expected);
        }
    }
}

// A track's variable name ends the name of its file in an export to separate files: no two
// channel kinds may give one file name, also where file names ignore case; none is empty.
void TestTrackSettings::variableNamesNameOneFileEach()
{
    QHash<QString, QString> owners;
    const QMetaEnum ids = QMetaEnum::fromType<Track::TrackIDs>();
    // Walks the enum instead of the catalogue, so a newly added enumerator is covered at once.
    for (int i = 0; i < ids.keyCount(); ++i) {
        const QString varName = TrackSettings::TrackSettingsFromId(Track::TrackIDs(ids.value(i))).VarName;
        // Uniqueness is tested on the final file name, as two different variable names could
        // become equal through sanitizing or lower-casing.
        const QString file = Helper::SanitizeFileName(varName).toLower();
        QVERIFY2(!file.isEmpty(), ids.key(i));
        QVERIFY2(!owners.contains(file), qPrintable(owners.value(file) + " and " + ids.key(i) + " share " + varName));
        owners.insert(file, QString::fromLatin1(ids.key(i)));
    }
}

// Every lookup creates its own component records; copies share them; a holder that takes them
// over keeps them past the entry; records nobody took are freed with the last copy (the
// sanitizer build reports any leak or double free here).
void TestTrackSettings::componentOwnership()
{
    const TrackSettings a = TrackSettings::TrackSettingsFromId(Track::DW1000_DORI_STATS);
    // Both lookups stay alive together; otherwise a freed record's address could be reused and the
    // comparison of pointers would prove nothing.
    const TrackSettings b = TrackSettings::TrackSettingsFromId(Track::DW1000_DORI_STATS);
    QCOMPARE(a.VectorIndices.size(), 4);
    for (int i = 0; i < a.VectorIndices.size(); ++i) {
        QVERIFY(a.VectorIndices[i] != b.VectorIndices[i]);
        QCOMPARE(a.VectorIndices[i]->Label, b.VectorIndices[i]->Label);
        COMPARE_EXACT(a.VectorIndices[i]->ScaleFactor, b.VectorIndices[i]->ScaleFactor);
    }

    QVector<VectorIndex*> taken;
    {
        TrackSettings entry = TrackSettings::TrackSettingsFromId(Track::DSP_QUAT_MADGWICK);
        TrackSettings copy = entry;
        QCOMPARE(copy.VectorIndices, entry.VectorIndices);
        // Taking through one copy releases the records for all copies: entry still lists them, yet
        // must not free them when the block ends. The taker then has to delete them.
        taken = copy.takeVectorIndices();
        QCOMPARE(taken, entry.VectorIndices);
    }
    QCOMPARE(taken.size(), 4);
    QCOMPARE(taken[3]->Label, QString("z"));
    qDeleteAll(taken);

    {
        // Records the entry created but no longer lists are still the entry's to free.
        TrackSettings entry = TrackSettings::TrackSettingsFromId(Track::K77_SUMMARY_1s);
        // Of the 22 records, 10 leave the list and 12 are handed over, so the last copy of the
        // entry has to free exactly those 10.
        entry.VectorIndices.remove(0, 10);
        const QVector<VectorIndex*> rest = entry.takeVectorIndices();
        QCOMPARE(rest.size(), 12);
        qDeleteAll(rest);
    }
}

VELKOR_TEST_GUILESS_MAIN(TestTrackSettings)
#include "tst_tracksettings.moc"

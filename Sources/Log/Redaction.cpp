/*
 * Turns URLs, headers, JSON and free text into forms fit for a log, either by masking single
 * values or by replacing a whole body with a short summary. isSecretName() is the shared test for
 * which named values are masked. url() and header() handle their own special cases and then pass
 * what remains through text(), which runs three pattern passes in a fixed order. json() walks
 * parsed values instead, and idsAndCounts() falls back to withheld() when a body does not parse.
 */
#include "Redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QRegularExpression>

namespace Redaction {

namespace {

// Rebuilds `input`, letting `replace` decide the text of every match of `re`.
template <typename F>
QString replaceMatches(const QString& input, const QRegularExpression& re, F replace)
{
    QString out;
    int last = 0;
    bool matched = false;
    auto it = re.globalMatch(input);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Copy the gap between the previous match and this one; `last` is the end of the text
        // already handled.
        out += input.midRef(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
        matched = true;
    }
    if (!matched)
        return input;
    out += input.midRef(last);
    return out;
}

bool isIdName(const QString& name)
{
    // The whole name must match, so "PatientId" is not taken as a record's id.
    return name.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("GuidId"), Qt::CaseInsensitive) == 0;
}

// Counts the records (objects with an id member) at any depth and collects their ids.
void collectIds(const QJsonValue& value, int& records, QStringList& ids)
{
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            collectIds(v, records, ids);
        return;
    }
    if (!value.isObject())
        return;
    const QJsonObject obj = value.toObject();
    // The break counts an object once even if it has both id members. Keys are iterated in sorted
    // order, so {"Id":7,"GuidId":"a"} gives one record with id "a".
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (isIdName(it.key()) && (it.value().isString() || it.value().isDouble())) {
            ++records;
            ids.append(it.value().toVariant().toString());
            break;
        }
    }
    // Records inside records count too: {"Id":1,"Beds":[{"Id":2}]} gives 2 records, ids 1 and 2.
    for (auto it = obj.begin(); it != obj.end(); ++it) {
        if (it.value().isArray() || it.value().isObject())
            collectIds(it.value(), records, ids);
    }
}

} // namespace

QString mask()
{
    return QStringLiteral("<redacted>");
}

bool isSecretName(const QString& name)
{
    // Compare letters and digits only, so "access_token", "Access-Token" and "AccessToken" agree.
    QString n;
    n.reserve(name.size());
    for (const QChar c : name) {
        if (c.isLetterOrNumber())
            n += c.toLower();
    }
    if (n.isEmpty())
        return false;
    // These count anywhere in the name: "Set-Cookie" becomes "setcookie" and matches "cookie".
    static const char* const parts[] = { "password", "passwd", "passphrase", "passcode", "pincode", "token",
        "secret", "apikey", "accesscode", "unlockpin", "privatekey", "authorization", "credential", "cookie" };
    for (const char* p : parts) {
        if (n.contains(QLatin1String(p)))
            return true;
    }
    // These short words must be the whole name, or harmless ones such as "PostalCode" and
    // "Shipping" would be masked.
    static const char* const words[] = { "pin", "pwd", "pass", "code", "key", "auth" };
    for (const char* w : words) {
        if (n == QLatin1String(w))
            return true;
    }
    return false;
}

QString url(const QUrl& url)
{
    QUrl copy(url);
    // A plain word is used instead of mask(), whose angle brackets would come out percent-encoded.
    if (!copy.password().isEmpty())
        copy.setPassword(QStringLiteral("redacted"));
    // Encoded, so a value with blanks or other separators stays one field and is masked whole.
    return text(copy.toString(QUrl::FullyEncoded));
}

QString header(const QByteArray& name, const QByteArray& value)
{
    const QByteArray lower = name.toLower();
    // This must precede the isSecretName() test below, which also matches these names and would
    // mask the scheme along with the credential.
    if (lower == "authorization" || lower == "proxy-authorization") {
        const QByteArray trimmed = value.trimmed();
        const int blank = trimmed.indexOf(' ');
        if (blank < 0) {
            // A scheme alone ("Bearer " with an empty token) carries nothing to hide.
            static const QByteArray schemes[] = { "bearer", "basic", "digest", "negotiate" };
            for (const QByteArray& s : schemes) {
                if (trimmed.toLower() == s)
                    return QString::fromLatin1(trimmed) + QLatin1Char(' ');
            }
            // A single word that is no known scheme may be the credential itself, so it is masked
            // whole.
            return trimmed.isEmpty() ? QString() : mask();
        }
        const QByteArray rest = trimmed.mid(blank + 1).trimmed();
        const QString scheme = QString::fromLatin1(trimmed.left(blank));
        return rest.isEmpty() ? scheme + QLatin1Char(' ') : scheme + QLatin1Char(' ') + mask();
    }
    if (isSecretName(QString::fromLatin1(name)))
        return value.isEmpty() ? QString() : mask();
    return text(QString::fromUtf8(value));
}

QJsonValue json(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            // The name is tested before descending, so an object or array under a secret name is
            // replaced whole. A null stays null, which shows that no value was set.
            if (isSecretName(it.key()) && !it.value().isNull())
                it.value() = mask();
            else
                it.value() = json(it.value());
        }
        return obj;
    }
    if (value.isArray()) {
        QJsonArray arr = value.toArray();
        for (int i = 0; i < arr.size(); ++i)
            arr[i] = json(arr.at(i));
        return arr;
    }
    return value;
}

QString text(const QString& input)
{
    if (input.isEmpty())
        return input;

    // "Bearer abc", "Basic abc": keep the scheme, drop the credential.
    static const QRegularExpression scheme(QStringLiteral(R"(\b(Bearer|Basic)([ \t]+)([^\s"',;]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // This pass must run before the field pass. "token=Bearer abc" first becomes "token=Bearer
    // <redacted>", then "token=<redacted> <redacted>"; the other way round, the field pass would
    // replace "Bearer" and leave "abc" readable.
    QString out = replaceMatches(input, scheme, [](const QRegularExpressionMatch& m) {
        return m.captured(1) + m.captured(2) + mask();
    });

    // JSON members: "name": "value" or "name": 1234 (also with escaped quotes inside the string).
    static const QRegularExpression member(
        QStringLiteral(R"re(("((?:[^"\\]|\\.)*)"\s*:\s*)("(?:[^"\\]|\\.)*"|-?[0-9][0-9.eE+\-]*))re"));
    out = replaceMatches(out, member, [](const QRegularExpressionMatch& m) {
        if (!isSecretName(m.captured(2)))
            return m.captured(0);
        // The mask is quoted even for a number, so "pin": 1234 becomes "pin": "<redacted>" and the
        // text stays valid JSON.
        return m.captured(1) + QLatin1Char('"') + mask() + QLatin1Char('"');
    });

    // Query and form fields: name=value after "?", "&", ";", blank or at the start.
    static const QRegularExpression field(QStringLiteral(R"((^|[?&;\s])([A-Za-z0-9_.\-]+)=([^&\s#"'<>]*))"));
    // The separator before a name is part of the match and is put back from group 1. A value stops
    // before the next "&", which leaves it for the following match: "a=1&token=x&b=2" becomes
    // "a=1&token=<redacted>&b=2".
    out = replaceMatches(out, field, [](const QRegularExpressionMatch& m) {
        if (!isSecretName(m.captured(2)) || m.captured(3).isEmpty())
            return m.captured(0);
        return m.captured(1) + m.captured(2) + QLatin1Char('=') + mask();
    });
    return out;
}

QString withheld(const QString& body)
{
    // The length is in UTF-8 bytes, not characters.
    return QStringLiteral("<withheld, %1 bytes>").arg(body.toUtf8().size());
}

QString idsAndCounts(const QString& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8(), &error);
    // An empty body fails to parse as well and gives "<withheld, 0 bytes>".
    if (error.error != QJsonParseError::NoError || doc.isNull())
        return withheld(body);
    int records = 0;
    QStringList ids;
    // The array [{"Id":1},{"Id":2}] ends as "<withheld, 2 records, ids: 1, 2>".
    collectIds(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), records, ids);
    return QStringLiteral("<withheld, %1 records, ids: %2>").arg(records).arg(ids.join(QLatin1String(", ")));
}

} // namespace Redaction

/*
 * Turns text into the stored byte format and back with a light XOR chain. Encryption optionally
 * compresses, puts the checksum or hash and a random byte in front, chains the result and adds the
 * two header bytes; decryption undoes these steps in the reverse order. A key must be set before
 * either direction works. The QString forms of decryption expect base64 text, the QByteArray forms
 * the raw bytes.
 */
#include "SimpleCrypt.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QRandomGenerator>
#include <QtDebug>

namespace {
// Largest plaintext a compressed value may claim (settings values are small).
constexpr quint32 kMaxUncompressedSize = 16u * 1024u * 1024u;
}

SimpleCrypt::SimpleCrypt() = default;

SimpleCrypt::SimpleCrypt(quint64 key)
{
    setKey(key);
}

// Splits the key with the lowest byte first: 0x0102030405060708 gives 08, 07 and so on to 01. This
// order is part of the stored format; changing it makes existing values unreadable.
void SimpleCrypt::setKey(quint64 key)
{
    m_key = key;
    m_keyParts.clear();
    m_keyParts.reserve(8);
    for (int i = 0; i < 8; ++i)
        m_keyParts.append(char((key >> (8 * i)) & 0xFF));
}

QByteArray SimpleCrypt::encryptToByteArray(const QString& plaintext)
{
    return encryptToByteArray(plaintext.toUtf8());
}

QByteArray SimpleCrypt::encryptToByteArray(QByteArray plaintext)
{
    if (m_keyParts.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }

    QByteArray payload = plaintext;
    char flags = CryptoFlagNone;
    if (m_compressionMode == CompressionAlways) {
        payload = qCompress(payload, 9);
        flags |= CryptoFlagCompression;
    } else if (m_compressionMode == CompressionAuto) {
        // The compressed form is taken only when it is really smaller. qCompress adds a size
        // header of four bytes, so short texts often stay as they are.
        const QByteArray compressed = qCompress(payload, 9);
        if (compressed.size() < payload.size()) {
            payload = compressed;
            flags |= CryptoFlagCompression;
        }
    }

    // The checksum or hash covers the payload after compression, so decryption can test it before
    // unpacking anything.
    QByteArray integrity;
    if (m_protectionMode == ProtectionChecksum) {
        flags |= CryptoFlagChecksum;
        const quint16 sum = qChecksum(payload.constData(), uint(payload.size()));
        // The high byte goes first, as decryption reads it: a sum of 0x1234 is stored as 12 34.
        integrity.append(char(sum >> 8));
        integrity.append(char(sum & 0xFF));
    } else if (m_protectionMode == ProtectionHash) {
        flags |= CryptoFlagHash;
        integrity = QCryptographicHash::hash(payload, QCryptographicHash::Sha1);
    }

    // The chain carries this byte into every later one, so the same text encrypted with another
    // random byte differs throughout.
    const quint8 random = m_randomByte ? m_randomByte() : quint8(QRandomGenerator::global()->bounded(256));
    QByteArray body;
    body.reserve(1 + integrity.size() + payload.size());
    body.append(char(random));
    body.append(integrity);
    body.append(payload);

    char last = 0;
    // Each byte is mixed with a key byte and the cipher byte before it. With key bytes 08 07, a
    // random byte 10 becomes 18, and a following 41 becomes 41 ^ 07 ^ 18 = 5E (all hexadecimal).
    for (int pos = 0; pos < body.size(); ++pos) {
        body[pos] = char(body.at(pos) ^ m_keyParts.at(pos % 8) ^ last);
        last = body.at(pos);
    }

    QByteArray result;
    // The version and the flags stay outside the chain, so decryption can read them before it
    // undoes anything.
    result.reserve(2 + body.size());
    result.append(char(3));
    result.append(flags);
    result.append(body);
    m_lastError = ErrorNoError;
    return result;
}

QString SimpleCrypt::encryptToString(const QString& plaintext)
{
    return encryptToString(plaintext.toUtf8());
}

QString SimpleCrypt::encryptToString(QByteArray plaintext)
{
    // A successful result has at least three bytes, so a null array can only mean that no key was
    // set.
    const QByteArray cypher = encryptToByteArray(plaintext);
    if (cypher.isNull())
        return QString();
    return QString::fromLatin1(cypher.toBase64());
}

QByteArray SimpleCrypt::decryptToByteArray(const QString& cyphertext)
{
    return decryptToByteArray(QByteArray::fromBase64(cyphertext.toLatin1()));
}

QByteArray SimpleCrypt::decryptToByteArray(QByteArray cypher)
{
    if (m_keyParts.isEmpty()) {
        qWarning() << "No key set.";
        m_lastError = ErrorNoKeySet;
        return QByteArray();
    }
    // Version, flags and random byte are the least that encryption writes, even for an empty text.
    if (cypher.size() < 3)
        return QByteArray();

    if (quint8(cypher.at(0)) != 3) {
        m_lastError = ErrorUnknownVersion;
        qWarning() << "Invalid version or not a cyphertext.";
        return QByteArray();
    }

    // The flags stored with the value decide the steps below, not the modes set on this object, so
    // values written under other modes can still be read.
    const char flags = cypher.at(1);
    QByteArray body = cypher.mid(2);
    char last = 0;
    for (int pos = 0; pos < body.size(); ++pos) {
        // The cipher byte is copied before it is overwritten, because the next byte needs it and
        // not the plain one. Continuing the example from encryption: 5E ^ 18 ^ 07 = 41.
        const char c = body.at(pos);
        body[pos] = char(c ^ last ^ m_keyParts.at(pos % 8));
        last = c;
    }
    body = body.mid(1); // the random byte

    if (flags & CryptoFlagChecksum) {
        if (body.size() < 2) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const quint16 stored = quint16((quint8(body.at(0)) << 8) | quint8(body.at(1)));
        body = body.mid(2);
        if (qChecksum(body.constData(), uint(body.size())) != stored) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    } else if (flags & CryptoFlagHash) {
        // A SHA-1 digest has 20 bytes; a shorter body cannot hold one.
        if (body.size() < 20) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        const QByteArray stored = body.left(20);
        body = body.mid(20);
        if (QCryptographicHash::hash(body, QCryptographicHash::Sha1) != stored) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
    }

    if (flags & CryptoFlagCompression) {
        // qUncompress allocates the size named in the first four bytes; refuse sizes no
        // stored value can have instead of allocating gigabytes for a damaged value.
        if (body.size() < 4) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        // The size is stored with the highest byte first: 00 00 01 00 means 256 bytes. The casts
        // through quint8 keep bytes above 7F from being sign-extended.
        const quint32 expected = (quint32(quint8(body.at(0))) << 24) | (quint32(quint8(body.at(1))) << 16)
            | (quint32(quint8(body.at(2))) << 8) | quint32(quint8(body.at(3)));
        if (expected > kMaxUncompressedSize) {
            m_lastError = ErrorIntegrityFailed;
            return QByteArray();
        }
        body = qUncompress(body);
    }

    m_lastError = ErrorNoError;
    return body;
}

// A failed decryption gives an empty text here, just as an encrypted empty text does.
QString SimpleCrypt::decryptToString(QByteArray cypher)
{
    return QString::fromUtf8(decryptToByteArray(cypher));
}

QString SimpleCrypt::decryptToString(const QString& cyphertext)
{
    return QString::fromUtf8(decryptToByteArray(cyphertext));
}

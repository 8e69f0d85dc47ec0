#pragma once
// A light obfuscating cipher with an integrity check, used to keep secrets out of the
// settings file in plain text. The byte layout is a stored format:
//   version 3 | flags | chained( random byte | checksum or SHA-1 | payload )
// where the payload may be qCompress'ed and the chain XORs each byte with a key byte and
// the previous cipher byte.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <functional>

class SimpleCrypt
{
public:
    enum CompressionMode { CompressionAuto = 0, CompressionAlways = 1, CompressionNever = 2 };
    enum IntegrityProtectionMode { ProtectionNone = 0, ProtectionChecksum = 1, ProtectionHash = 2 };
    enum Error { ErrorNoError = 0, ErrorNoKeySet = 1, ErrorUnknownVersion = 2, ErrorIntegrityFailed = 3 };
    enum CryptoFlag { CryptoFlagNone = 0, CryptoFlagCompression = 0x01, CryptoFlagChecksum = 0x02, CryptoFlagHash = 0x04 };

    SimpleCrypt();
    explicit SimpleCrypt(quint64 key);

    void setKey(quint64 key);
    bool hasKey() const { return !m_keyParts.isEmpty(); }

    void setCompressionMode(CompressionMode mode) { m_compressionMode = mode; }
    CompressionMode compressionMode() const { return m_compressionMode; }
    void setIntegrityProtectionMode(IntegrityProtectionMode mode) { m_protectionMode = mode; }
    IntegrityProtectionMode integrityProtectionMode() const { return m_protectionMode; }
    Error lastError() const { return m_lastError; }

    QByteArray encryptToByteArray(QByteArray plaintext);
    QByteArray encryptToByteArray(const QString& plaintext);
    QString encryptToString(QByteArray plaintext);
    QString encryptToString(const QString& plaintext);

    QByteArray decryptToByteArray(QByteArray cypher);
    QByteArray decryptToByteArray(const QString& cyphertext);
    QString decryptToString(QByteArray cypher);
    QString decryptToString(const QString& cyphertext);

    // Source of the random first byte. Defaults to QRandomGenerator; tests inject a fixed byte.
    void setRandomByteSource(std::function<quint8()> source) { m_randomByte = std::move(source); }

private:
    quint64 m_key = 0;
    QVector<char> m_keyParts;
    CompressionMode m_compressionMode = CompressionAuto;
    IntegrityProtectionMode m_protectionMode = ProtectionChecksum;
    Error m_lastError = ErrorNoError;
    std::function<quint8()> m_randomByte;
};

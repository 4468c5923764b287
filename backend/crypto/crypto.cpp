/*
 * Wraps libsodium and Qt's SHA-256 behind static helpers that take and return text: WireGuard
 * keys, random tokens and codes, digests and password hashes. Nothing is kept between calls, but
 * libsodium must be initialised before the rest is used. Random tokens can be looked up by their
 * digest, because the same text gives the same digest; password hashes are salted and can only be
 * checked through verifyPassword.
 */
#include "crypto.h"

#include <QCryptographicHash>

#include <sodium.h>

namespace vesk::backend {

// sodium_init returns 1 when it has already run, so a repeated call also gives true.
bool Crypto::initialize()
{
    return sodium_init() >= 0;
}

KeyPair Crypto::generateKeyPair()
{
    unsigned char secret[crypto_scalarmult_SCALARBYTES];
    unsigned char pub[crypto_scalarmult_BYTES];
    randombytes_buf(secret, sizeof secret);
    // Clamp as WireGuard does, so the stored key is the canonical form.
    secret[0] &= 248;
    // Clears the top bit and sets the one below: 0xFF becomes 0x7F, 0x00 becomes 0x40.
    secret[31] = (secret[31] & 127) | 64;
    crypto_scalarmult_base(pub, secret);
    KeyPair pair {QString::fromLatin1(QByteArray(reinterpret_cast<char *>(secret), sizeof secret).toBase64()),
        QString::fromLatin1(QByteArray(reinterpret_cast<char *>(pub), sizeof pub).toBase64())};
    sodium_memzero(secret, sizeof secret);
    return pair;
}

QString Crypto::publicKeyOf(const QString &privateKey)
{
    const QByteArray secret = QByteArray::fromBase64(privateKey.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Strict decoding yields an empty array on a bad character, so this one check catches both
    // malformed text and a wrong length.
    if (secret.size() != crypto_scalarmult_SCALARBYTES)
        return {};
    unsigned char pub[crypto_scalarmult_BYTES];
    crypto_scalarmult_base(pub, reinterpret_cast<const unsigned char *>(secret.constData()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<char *>(pub), sizeof pub).toBase64());
}

QString Crypto::randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    randombytes_buf(bytes.data(), static_cast<size_t>(bytes.size()));
    // 32 bytes become 43 characters once the padding is dropped.
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString Crypto::randomDigits(int n)
{
    QString digits;
    for (int i = 0; i < n; ++i)
        digits += QChar(u'0' + static_cast<char16_t>(randombytes_uniform(10)));
    return digits;
}

QString Crypto::randomAccessToken()
{
    // 32 characters, without I, O, 0 and 1. The index bound is sizeof minus one to leave out the
    // terminating NUL; twelve picks of 5 bits give 60 random bits.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString token = QStringLiteral("VESK");
    for (int group = 0; group < 3; ++group) {
        token += u'-';
        for (int i = 0; i < 4; ++i)
            token += QChar::fromLatin1(alphabet[randombytes_uniform(sizeof alphabet - 1)]);
    }
    return token;
}

QString Crypto::sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Each call draws a new salt, so hashing one password twice gives different texts. Deliberately
// slow and memory-hungry; throws when the memory can't be had.
QString Crypto::hashPassword(const QString &password)
{
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
            crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return QString::fromLatin1(out);
}

bool Crypto::verifyPassword(const QString &hash, const QString &password)
{
    const QByteArray stored = hash.toLatin1();
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size()))
        == 0;
}

bool Crypto::equal(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // sodium_memcmp needs equal lengths, so the sizes are compared first; only a difference in
    // length ends the check early.
    return x.size() == y.size() && sodium_memcmp(x.constData(), y.constData(), static_cast<size_t>(x.size())) == 0;
}

QByteArray Crypto::keyToHex(const QString &base64Key)
{
    return QByteArray::fromBase64(base64Key.toLatin1()).toHex();
}

} // namespace vesk::backend

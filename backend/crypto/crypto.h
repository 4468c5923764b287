#pragma once

#include <QByteArray>
#include <QString>

namespace vesk::backend {

// One WireGuard (X25519) key pair, both halves in standard base64.
struct KeyPair
{
    QString privateKey;
    QString publicKey;
};

class Crypto
{
public:
    Crypto() = delete;

    // Must run once before anything else here; false when libsodium fails.
    static bool initialize();

    static KeyPair generateKeyPair();
    // The public key of a base64 private key; empty for a malformed key.
    static QString publicKeyOf(const QString &privateKey);
    // 32 random bytes as URL-safe base64 without padding: a bearer token.
    static QString randomToken();
    // n decimal digits, uniformly random.
    static QString randomDigits(int n);
    // Groups of characters from an unambiguous alphabet, e.g. VESK-7KQ2-M4XD-P9HT.
    static QString randomAccessToken();
    // Hex SHA-256: how bearer tokens, session tokens and codes are stored.
    static QString sha256Hex(const QString &text);
    // argon2id, in libsodium's self-describing text form.
    static QString hashPassword(const QString &password);
    static bool verifyPassword(const QString &hash, const QString &password);
    // Constant-time comparison of two texts of the same kind.
    static bool equal(const QString &a, const QString &b);
    // Hex form of a base64 key, as the WireGuard UAPI wants it.
    static QByteArray keyToHex(const QString &base64Key);
};

} // namespace vesk::backend

/*
 * Settles on one key for the life of the object: from memory, else from the store, else newly
 * generated. A failed read or write is logged and the caller still gets a key.
 */
#include "device_key_service.h"

#include "core/services/preference_store.h"

#include <QByteArray>
#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>

namespace vesk {

QString DeviceKeyService::key()
{
    if (m_key)
        return *m_key;
    try {
        const auto stored = m_store->getString(QString::fromLatin1(kKey));
        if (stored && isWellFormed(*stored))
            return *(m_key = *stored);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("DeviceKeyService: read failed: ") + QString::fromUtf8(e.what());
    }

    // Eight 32-bit words are 32 bytes, which Base64 turns into 44 characters, the last one
    // padding; without it 43 remain.
    std::array<quint32, 8> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), sizeof(words));
    m_key = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    try {
        m_store->setString(QString::fromLatin1(kKey), *m_key);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("DeviceKeyService: write failed: ") + QString::fromUtf8(e.what());
    }
    return *m_key;
}

bool DeviceKeyService::isWellFormed(const QString &key)
{
    // The length is tied to the byte count used in key(): if only one changes, stored keys are
    // refused and replaced on the next start.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_-]{43}$"));
    return form.match(key).hasMatch();
}

} // namespace vesk

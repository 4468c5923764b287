#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace vesk {

class SecureStoreError : public std::runtime_error
{
public:
    explicit SecureStoreError(const QString &what);
};

// The platform's protected store for secret texts (the desktop's Secret
// Service). Secrets are never written to a plain file: when no Secret Service
// answers, or it refuses a write, the store keeps secrets in memory for this
// run only and says so once through persistenceLost().
class SecureStore : public QObject
{
    Q_OBJECT
public:
    explicit SecureStore(QString service = QStringLiteral("com.veskvpn.client"), QObject *parent = nullptr);
    // A store that never touches the keyring: secrets last for this run.
    static std::shared_ptr<SecureStore> memoryOnly();

    // The stored secret, or none. A failing store throws SecureStoreError.
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<> write(QString key, QString value);
    QCoro::Task<> remove(QString key);

    // False once secrets live in memory only.
    bool isPersistent() const { return m_mode != Mode::Memory; }

Q_SIGNALS:
    void persistenceLost();

private:
    enum class Mode { Unknown, Keyring, Memory };

    QCoro::Task<> ensureMode();
    QCoro::Task<bool> secretServiceAnswers();
    static QCoro::Task<bool> secretServiceResponds(QDBusConnection bus);
    QCoro::Task<> deleteFromKeyring(QString key);
    void fallBackToMemory(const QString &reason);

    QString m_service;
    Mode m_mode = Mode::Unknown;
    // The Secret Service was there at start, so the keyring may hold secrets
    // even after this store fell back to memory.
    bool m_keyringAnswered = false;
    bool m_toldUser = false;
    QHash<QString, QString> m_memory;
};

} // namespace vesk

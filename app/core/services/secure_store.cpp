#include "secure_store.h"

#include <QCoro/QCoroDBusPendingReply>
#include <QCoro/QCoroSignal>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QDebug>
#include <qt6keychain/keychain.h>

#include <memory>

namespace vesk {

namespace {

constexpr auto kSecretsService = "org.freedesktop.secrets";
// Long enough for a keyring to be started on demand.
constexpr int kProbeTimeoutMs = 5000;

struct JobDeleter
{
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<class JobT>
std::unique_ptr<JobT, JobDeleter> makeJob(const QString &service, const QString &key)
{
    std::unique_ptr<JobT, JobDeleter> job(new JobT(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

QCoro::Task<> runJob(QKeychain::Job *job)
{
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

} // namespace

SecureStoreError::SecureStoreError(const QString &what) : std::runtime_error(what.toStdString())
{
}

SecureStore::SecureStore(QString service, QObject *parent) : QObject(parent), m_service(std::move(service))
{
}

std::shared_ptr<SecureStore> SecureStore::memoryOnly()
{
    auto store = std::make_shared<SecureStore>();
    store->m_mode = Mode::Memory;
    store->m_toldUser = true; // chosen, not a loss worth telling
    return store;
}

QCoro::Task<std::optional<QString>> SecureStore::read(QString key)
{
    co_await ensureMode();
    if (m_mode == Mode::Memory) {
        if (m_memory.contains(key))
            co_return m_memory.value(key);
        co_return std::nullopt;
    }
    auto job = makeJob<QKeychain::ReadPasswordJob>(m_service, key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw SecureStoreError(QStringLiteral("reading the keyring failed: ") + job->errorString());
    co_return job->textData();
}

QCoro::Task<> SecureStore::write(QString key, QString value)
{
    co_await ensureMode();
    if (m_mode == Mode::Keyring) {
        auto job = makeJob<QKeychain::WritePasswordJob>(m_service, key);
        job->setTextData(value);
        co_await runJob(job.get());
        if (job->error() == QKeychain::NoError)
            co_return;
        // A locked or refusing keyring counts as no keyring: keep the secret
        // for this run rather than lose the sign-in.
        fallBackToMemory(job->errorString());
        // The keyring may still hold an older secret under this key; left
        // there, it would come back at the next start in place of this one.
        try {
            co_await deleteFromKeyring(key);
        } catch (const SecureStoreError &error) {
            qDebug().noquote() << "SecureStore: removing an outdated secret failed:" << error.what();
        }
    }
    m_memory.insert(key, value);
    if (!m_toldUser) {
        m_toldUser = true;
        Q_EMIT persistenceLost();
    }
}

QCoro::Task<> SecureStore::remove(QString key)
{
    co_await ensureMode();
    m_memory.remove(key);
    // After a fallback to memory the keyring can still hold what an earlier
    // write put there: a removal (a sign-out) must reach it too.
    if (m_keyringAnswered)
        co_await deleteFromKeyring(key);
}

QCoro::Task<> SecureStore::deleteFromKeyring(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(m_service, key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecureStoreError(QStringLiteral("deleting from the keyring failed: ") + job->errorString());
}

QCoro::Task<> SecureStore::ensureMode()
{
    if (m_mode != Mode::Unknown)
        co_return;
    const bool answers = co_await secretServiceAnswers();
    if (m_mode != Mode::Unknown)
        co_return; // another call settled it meanwhile
    if (answers) {
        m_mode = Mode::Keyring;
        m_keyringAnswered = true;
    } else
        fallBackToMemory(QStringLiteral("no Secret Service on the session bus"));
}

QCoro::Task<bool> SecureStore::secretServiceAnswers()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    const auto ask = [&bus](const QString &method, const QVariantList &args) {
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(args);
        return bus.asyncCall(call, 5000);
    };
    QDBusPendingReply<bool> owned = ask(QStringLiteral("NameHasOwner"), {QString::fromLatin1(kSecretsService)});
    co_await owned;
    if (!owned.isValid() || !owned.value()) {
        QDBusPendingReply<QStringList> activatable = ask(QStringLiteral("ListActivatableNames"), {});
        co_await activatable;
        if (!activatable.isValid() || !activatable.value().contains(QString::fromLatin1(kSecretsService)))
            co_return false;
    }
    co_return co_await secretServiceResponds(bus);
}

// A keyring that holds its name but answers nothing (a wedged daemon) would
// hold every read of a secret, and so every request to the backend, behind
// D-Bus time-outs for the whole run. One plain property read, bounded, tells
// it apart; it also starts a keyring that is only activatable. Any answer,
// even an error from the service itself, shows it is there.
QCoro::Task<bool> SecureStore::secretServiceResponds(QDBusConnection bus)
{
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kSecretsService),
        QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Collections")});
    QDBusPendingReply<QDBusVariant> answer = bus.asyncCall(call, kProbeTimeoutMs);
    co_await answer;
    if (!answer.isError())
        co_return true;
    const QDBusError::ErrorType kind = answer.error().type();
    const bool absent = kind == QDBusError::NoReply || kind == QDBusError::Timeout || kind == QDBusError::TimedOut
        || kind == QDBusError::ServiceUnknown || kind == QDBusError::NoServer || kind == QDBusError::Disconnected
        || answer.error().name().startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn"));
    if (absent)
        qDebug().noquote() << "SecureStore: the Secret Service did not answer:" << answer.error().message();
    co_return !absent;
}

void SecureStore::fallBackToMemory(const QString &reason)
{
    m_mode = Mode::Memory;
    qDebug().noquote() << "SecureStore: keyring unavailable:" << reason;
}

} // namespace vesk

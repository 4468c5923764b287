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
    if (owned.isValid() && owned.value())
        co_return true;
    QDBusPendingReply<QStringList> activatable = ask(QStringLiteral("ListActivatableNames"), {});
    co_await activatable;
    co_return activatable.isValid() && activatable.value().contains(QString::fromLatin1(kSecretsService));
}

void SecureStore::fallBackToMemory(const QString &reason)
{
    m_mode = Mode::Memory;
    qDebug().noquote() << "SecureStore: keyring unavailable:" << reason;
}

} // namespace vesk

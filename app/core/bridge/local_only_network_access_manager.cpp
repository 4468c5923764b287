#include "local_only_network_access_manager.h"

#include <QDebug>
#include <QNetworkReply>
#include <QTimer>

namespace vesk {

namespace {

// Fails on the next turn of the event loop, as a real reply would, so that
// whoever asked has connected to its signals by then.
class RefusedReply : public QNetworkReply
{
public:
    RefusedReply(QNetworkAccessManager::Operation op, const QNetworkRequest &request, QObject *parent)
        : QNetworkReply(parent)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(op);
        QNetworkReply::open(QIODevice::ReadOnly);
        const QString reason = QStringLiteral("Vesk VPN's screens load nothing from the network");
        setError(QNetworkReply::ContentAccessDenied, reason);
        setFinished(true);
        QTimer::singleShot(0, this, [this] {
            Q_EMIT errorOccurred(QNetworkReply::ContentAccessDenied);
            Q_EMIT finished();
        });
    }

    void abort() override { }
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
};

} // namespace

LocalOnlyNetworkAccessManager::LocalOnlyNetworkAccessManager(QObject *parent) : QNetworkAccessManager(parent)
{
}

bool LocalOnlyNetworkAccessManager::isLocal(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc"))
        return true;
    // "file://host/share/..." names another machine's share.
    if (scheme == QLatin1String("file"))
        return url.host().isEmpty() || url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
    return false;
}

QNetworkReply *LocalOnlyNetworkAccessManager::createRequest(
    Operation op, const QNetworkRequest &request, QIODevice *outgoingData)
{
    if (isLocal(request.url()))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // The address may carry what the tracker wanted to learn; its scheme and
    // host are enough to tell where a screen tried to go.
    qWarning().noquote() << "LocalOnlyNetworkAccessManager: request refused:"
                         << request.url().toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery);
    return new RefusedReply(op, request, this);
}

QNetworkAccessManager *LocalOnlyNetworkAccessManager::Factory::create(QObject *parent)
{
    return new LocalOnlyNetworkAccessManager(parent);
}

LocalOnlyNetworkAccessManager::Factory *LocalOnlyNetworkAccessManager::factory()
{
    static Factory shared;
    return &shared;
}

} // namespace vesk

#pragma once

#include <QNetworkAccessManager>
#include <QQmlNetworkAccessManagerFactory>

namespace vesk {

// The QML engine's only way to the network, and it leads nowhere: a request
// for anything but the app's own resources (qrc:) or a file on this machine
// fails at once, before a socket is opened. A remote image slipped into a
// text that is rendered as rich text, an image source or a font bound to a
// backend's answer would otherwise be fetched from wherever it points, even
// while the tunnel is down: a tracking pixel. Images come from the resources
// and the image providers ("image://", which never reach this manager).
class LocalOnlyNetworkAccessManager : public QNetworkAccessManager
{
    Q_OBJECT
public:
    explicit LocalOnlyNetworkAccessManager(QObject *parent = nullptr);

    static bool isLocal(const QUrl &url);

    // Hands every engine (and each of its loader threads) a manager of its own.
    class Factory : public QQmlNetworkAccessManagerFactory
    {
    public:
        QNetworkAccessManager *create(QObject *parent) override;
    };
    // One factory serves every engine and outlives them all.
    static Factory *factory();

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

} // namespace vesk

#pragma once

#include "core/providers/provider_container.h"

#include <QObject>
#include <QQmlEngine>

namespace vesk {

// The transient message at the bottom of the window (QML: Snackbar).
class SnackbarController : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Snackbar)
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY messageChanged)
    Q_PROPERTY(bool isError READ isError NOTIFY messageChanged)
    // Changes with every message, also when the text repeats.
    Q_PROPERTY(int serial READ serial NOTIFY messageChanged)
    // How long the message stays on show.
    Q_PROPERTY(int duration READ duration NOTIFY messageChanged)
public:
    explicit SnackbarController(ProviderContainer &container);
    static SnackbarController *create(QQmlEngine *engine, QJSEngine *);

    QString text() const { return m_text; }
    bool isError() const { return m_isError; }
    int serial() const { return m_serial; }
    int duration() const { return m_duration; }

Q_SIGNALS:
    void messageChanged();

private:
    Subscription m_subscription;
    QString m_text;
    bool m_isError = false;
    int m_serial = 0;
    int m_duration = 4000;
};

} // namespace vesk

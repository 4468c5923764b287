/*
 * Drives one network reply through connecting, sending, receiving and done, with a single timer
 * that is rearmed on each phase entered. The reply's signals move the phase forward, and a
 * timeout, a cancellation or an oversized answer ends in abortWith(), which records the first
 * reason before it aborts. The caller reads that reason once the reply has finished.
 */
#include "request_watchdog.h"

#include "api_client.h"

#include <QNetworkReply>

namespace vesk {

RequestWatchdog::RequestWatchdog(QNetworkReply *reply, std::chrono::milliseconds connectTimeout,
    std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout, CancelToken *cancel)
    : m_reply(reply), m_connectTimeout(connectTimeout), m_sendTimeout(sendTimeout), m_receiveTimeout(receiveTimeout)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        switch (m_phase) {
        case Phase::Connecting:
            abortWith(ApiErrorKind::ConnectionTimeout);
            break;
        case Phase::Sending:
            abortWith(ApiErrorKind::SendTimeout);
            break;
        case Phase::Receiving:
            abortWith(ApiErrorKind::ReceiveTimeout);
            break;
        case Phase::Done:
            break;
        }
    });
    // With a body of 100 bytes, 40 sent restarts the send limit and 100 sent starts the receive
    // limit. A report of 0 bytes is ignored, so the connect limit keeps running.
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (m_phase == Phase::Receiving || m_phase == Phase::Done || sent <= 0)
            return;
        // The whole body went out: from here on we wait for the answer. Any
        // other progress restarts the send limit.
        enter(sent == total ? Phase::Receiving : Phase::Sending);
    });
    // The receive limit runs from the request's end to the answer's end: an
    // answer that keeps trickling in must not keep its caller waiting for ever.
    connect(reply, &QNetworkReply::requestSent, this, [this] { startReceiving(); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { startReceiving(); });
    // The announced length counts as well as the bytes received, so an oversized answer can be
    // aborted early; an unknown length is -1 and never trips the check.
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (m_maxAnswerBytes > 0 && (received > m_maxAnswerBytes || total > m_maxAnswerBytes)) {
            m_answerTooLarge = true;
            abortWith(ApiErrorKind::Other);
            return;
        }
        startReceiving();
    });
    connect(reply, &QNetworkReply::finished, this, [this] { enter(Phase::Done); });
    if (cancel) {
        // Queued, so that the abort, which makes the reply emit finished(), does not happen inside
        // this constructor.
        if (cancel->isCancelled())
            QMetaObject::invokeMethod(
                this, [this] { abortWith(ApiErrorKind::Cancelled); }, Qt::QueuedConnection);
        connect(cancel, &CancelToken::cancelled, this, [this] { abortWith(ApiErrorKind::Cancelled); });
    }
    enter(Phase::Connecting);
}

void RequestWatchdog::enter(Phase phase)
{
    m_phase = phase;
    const auto limit = phase == Phase::Connecting ? m_connectTimeout
        : phase == Phase::Sending                 ? m_sendTimeout
        : phase == Phase::Receiving               ? m_receiveTimeout
                                                  : std::chrono::milliseconds(0);
    // Starting a running timer restarts it; a zero limit, or Done, must stop it, or the previous
    // phase's limit would still fire.
    if (limit.count() > 0)
        m_timer.start(limit);
    else
        m_timer.stop();
}

void RequestWatchdog::startReceiving()
{
    if (m_phase != Phase::Receiving && m_phase != Phase::Done)
        enter(Phase::Receiving);
}

void RequestWatchdog::abortWith(ApiErrorKind kind)
{
    if (m_phase == Phase::Done || m_abortKind)
        return;
    // Set before abort(), which emits finished() synchronously: its handlers must already find the
    // reason in place.
    m_abortKind = kind;
    m_phase = Phase::Done;
    m_timer.stop();
    if (m_reply)
        m_reply->abort();
}

} // namespace vesk

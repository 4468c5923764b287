#pragma once

#include "api_error.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <optional>

namespace vesk {

class CancelToken;

// Enforces the time limits of one request and aborts it on cancellation,
// remembering why it aborted so the caller can report the right kind.
//   connecting: until the first byte of the body goes out or the request is sent
//   sending:    while a body is uploaded (no limit when sendTimeout is zero)
//   receiving:  from the request's end until the whole answer is in
class RequestWatchdog : public QObject
{
    Q_OBJECT
public:
    RequestWatchdog(QNetworkReply *reply, std::chrono::milliseconds connectTimeout,
        std::chrono::milliseconds sendTimeout, std::chrono::milliseconds receiveTimeout, CancelToken *cancel);

    // Aborts the request, as ApiErrorKind::Other, once its answer is known
    // to be longer than `bytes`.
    void limitAnswerTo(qint64 bytes) { m_maxAnswerBytes = bytes; }

    // Set when the watchdog aborted the request.
    std::optional<ApiErrorKind> abortKind() const { return m_abortKind; }
    bool answerTooLarge() const { return m_answerTooLarge; }

private:
    enum class Phase { Connecting, Sending, Receiving, Done };

    void enter(Phase phase);
    void startReceiving();
    void abortWith(ApiErrorKind kind);

    // The reply goes with its network manager, which may end first.
    QPointer<QNetworkReply> m_reply;
    std::chrono::milliseconds m_connectTimeout;
    std::chrono::milliseconds m_sendTimeout;
    std::chrono::milliseconds m_receiveTimeout;
    Phase m_phase = Phase::Connecting;
    QTimer m_timer;
    std::optional<ApiErrorKind> m_abortKind;
    qint64 m_maxAnswerBytes = 0;
    bool m_answerTooLarge = false;
};

} // namespace vesk

/*
 * Answers help questions from a fixed list of topics, without network, storage or memory of
 * earlier questions. The question is put in lower case and searched for each topic's keywords in
 * list order; the first hit decides the answer, and a general hint is returned when nothing
 * matches. The answers are Markdown text.
 */
#include "assistant.h"

#include <QList>

namespace vesk::backend {

namespace {

// Keywords must be in lower case, because they are compared with a lower-cased question. The
// answer points to a string literal, which lives as long as the program, so nothing has to free
// it.
struct Topic
{
    QStringList keywords;
    const char *answer;
};

const QList<Topic> &topics()
{
    // Built on the first call and shared afterwards. Order is priority: a new topic placed higher
    // takes questions away from those below it.
    static const QList<Topic> list {
        {{QStringLiteral("connect"), QStringLiteral("start"), QStringLiteral("how do i")},
            "**Connecting takes one tap:**\n\n"
            "1. Open the **Connect** tab.\n"
            "2. Pick a location, or keep the recommended one.\n"
            "3. Tap the big button and approve the administrator prompt the first time.\n\n"
            "The status turns *Connected* and the timer starts. Tap the button again to disconnect."},
        {{QStringLiteral("server"), QStringLiteral("location"), QStringLiteral("country"), QStringLiteral("best")},
            "**Choosing a server:**\n\n"
            "- The nearest location is usually the fastest.\n"
            "- Servers marked *Excellent* or *Good* have the most room.\n"
            "- To reach a service of a country, pick a server in that country.\n\n"
            "Star a server to keep it at the top of the list."},
        {{QStringLiteral("slow"), QStringLiteral("speed"), QStringLiteral("fast"), QStringLiteral("lag")},
            "**If the connection feels slow:**\n\n"
            "- Switch to a closer or less loaded server.\n"
            "- Check your connection without the VPN to compare.\n"
            "- Free sessions share capacity; **Premium** servers are less crowded."},
        {{QStringLiteral("privacy"), QStringLiteral("log"), QStringLiteral("safe"), QStringLiteral("secure"),
             QStringLiteral("kill switch")},
            "**Privacy tips:**\n\n"
            "- Turn on the **Kill Switch** in Settings: traffic stops if the tunnel drops.\n"
            "- Use the tunnel's DNS servers so lookups stay private.\n"
            "- Vesk VPN uses WireGuard, a modern, audited protocol."},
        {{QStringLiteral("premium"), QStringLiteral("price"), QStringLiteral("plan"), QStringLiteral("pay")},
            "**Premium** removes ads and the session time limit, opens every location and covers more devices. "
            "See the plans under **Get Premium**."},
        {{QStringLiteral("token"), QStringLiteral("device"), QStringLiteral("activate")},
            "Your **access token** (`VESK-XXXX-XXXX-XXXX`) signs you in on any device. If you reach your device "
            "limit, remove an old device from the list and try again."},
    };
    return list;
}

} // namespace

QString Assistant::answer(const QString &question)
{
    const QString text = question.toLower();
    for (const Topic &topic : topics()) {
        for (const QString &keyword : topic.keywords) {
            // Matches anywhere in the text, even inside a longer word, so short keywords catch a
            // lot. "Which server is fast?" contains no keyword of the first topic, then hits
            // "server" in the second, and the speed topic with "fast" is not reached.
            if (text.contains(keyword))
                return QString::fromUtf8(topic.answer);
        }
    }
    // Also the answer to an empty question, and it names the subjects that the list covers.
    return QStringLiteral("I can help with **connecting**, **choosing a server**, **speed**, **privacy**, "
                          "**plans** and **access tokens**. What would you like to know?");
}

} // namespace vesk::backend

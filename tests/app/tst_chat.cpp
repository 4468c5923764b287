/*
 * Tests the assistant chat from the request it sends up to the screen that shows the answer.
 * Functions that pick the history, word a failure or turn Markdown into HTML are called directly
 * with rows of input. Whole exchanges run through a ChatView attached to a ConnectionWorld's
 * container, against a backend process or a ScriptedBackend that gives a set answer and records
 * what it received. A send returns before the answer is there, so a test waits for waiting() to
 * fall before it reads the messages or the recorded request. The helpers at the top turn side
 * effects, such as opened links, loaded resources and log lines, into lists that can be compared.
 */
#include "core/bridge/theme_controller.h"
#include "core/models/json_reader.h"
#include "core/providers/service_providers.h"
#include "core/providers/settings_notifier.h"
#include "core/services/api_error.h"
#include "core/services/chat_service.h"
#include "core/services/url_launcher.h"
#include "features/chat/chat_markdown.h"
#include "features/chat/chat_view.h"
#include "support/announcements.h"
#include "support/backend_process.h"
#include "support/connection_world.h"
#include "support/screen_window.h"
#include "support/scripted_backend.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

// Lets an exception_ptr be a column of test data, as failureToText needs. The macro has to stand
// outside any namespace and before the first use of the type as a column.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace vesk;
using namespace vesk::test;

namespace {

// Has to match the account the backend creates when it is started with --seed-demo.
constexpr auto kDemoPassword = "demo-password";

// Messages m0, m1 and so on, taking turns as in a real chat: even ones are the assistant's,
// beginning with the greeting m0, and odd ones are the user's.
QList<ChatMessage> conversation(int size)
{
    QList<ChatMessage> messages;
    for (int i = 0; i < size; ++i)
        messages.append({QStringLiteral("m%1").arg(i), i % 2 == 1});
    return messages;
}

QStringList textsOf(const QList<ChatMessage> &messages)
{
    QStringList texts;
    for (const ChatMessage &message : messages)
        texts << message.text;
    return texts;
}

// The shape of an error answer with a text in it. The text is read as Latin-1, so characters
// beyond that would come out wrong.
QJsonObject bodyWithMessage(const char *message)
{
    return {{QStringLiteral("message"), QString::fromLatin1(message)}};
}

// Wraps the failure without throwing it, keeping its type so that the code under test can rethrow
// and catch it as an ApiException. Time-outs and lost connections leave status empty, since no
// answer came.
std::exception_ptr failureOf(ApiErrorKind kind, std::optional<int> status = std::nullopt, QJsonValue body = {})
{
    return std::make_exception_ptr(ApiException(kind, QStringLiteral("failed"), status, std::move(body)));
}

// The real launcher with a recorder where the desktop would open.
struct RecordingLauncher
{
    QStringList opened;
    // The callback holds a pointer to this struct, so the struct must not be copied or moved, and
    // has to outlive whatever still holds the launcher. Returning true reports the link as opened.
    std::shared_ptr<UrlLauncher> launcher = std::make_shared<UrlLauncher>([this](const QUrl &url) {
        opened << url.toString();
        return true;
    });
};

// What a Text item makes of a piece of the answer: the text a user sees,
// its links, and every resource it would have loaded.
struct Shown
{
    // Does its work while being built: parses the HTML, takes the text, then walks the blocks and
    // their fragments for images and links. The fields are initialised before this body runs, so
    // the document can add to loaded from its first request on.
    explicit Shown(const QString &html)
    {
        Document document(this);
        document.setHtml(html);
        plain = document.toPlainText();
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                // Adds 0 or 1. The count comes from the character format, so an image is noticed
                // even if nothing has asked for its data.
                images += format.isImageFormat();
                // A named anchor without an address is not a link. The entry is made per fragment,
                // so a link whose text is partly bold would be listed twice.
                if (format.isAnchor() && !format.anchorHref().isEmpty()) {
                    links << format.anchorHref();
                    // Filled in step with links: the colour at an index belongs to the link at the
                    // same index.
                    linkColors << format.foreground().color();
                }
            }
        }
    }

    // QTextDocument fetches images and style sheets through loadResource, so overriding it shows
    // what the HTML tried to load.
    class Document : public QTextDocument
    {
    public:
        explicit Document(Shown *shown) : m_shown(shown) { }

    protected:
        QVariant loadResource(int type, const QUrl &name) override
        {
            // Noted before the base class answers, so that a request counts even when it yields
            // nothing.
            m_shown->loaded << name.toString();
            return QTextDocument::loadResource(type, name);
        }

    private:
        // Not owned. The document is a local of the Shown constructor and is gone before the Shown
        // it points to.
        Shown *m_shown;
    };

    QString plain;
    QStringList links;
    QList<QColor> linkColors;
    QStringList loaded;
    int images = 0;
};

// Appends the unit until the text is long enough, then cuts it to exactly size UTF-16 units: "word
// " at size 7 gives "word wo". The unit must not be empty, or the loop would never end. The cut
// can fall between the two halves of a surrogate pair.
QString repeated(const QString &unit, qsizetype size)
{
    QString text;
    while (text.size() < size)
        text += unit;
    return text.left(size);
}

// Every log line written while it lives.
struct LogCapture
{
    // A message handler is a plain function and carries no object, so the list it writes to is
    // reached through a static pointer. That allows one capture at a time. The pointer is set
    // before the handler goes in, and messages are kept here instead of being passed on to the
    // previous handler.
    LogCapture() { s_lines = &lines, s_previous = qInstallMessageHandler(&LogCapture::record); }
    ~LogCapture()
    {
        // The old handler goes back first, then the pointer is cleared, because lines is destroyed
        // as soon as this body ends.
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_lines)
            s_lines->append(message);
    }
    QStringList lines;
    static inline QStringList *s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

// Counts by path, so that other requests the app makes to the same backend do not disturb the
// number. Each comparison adds 0 or 1.
int chatRequests(const ScriptedBackend &backend)
{
    int count = 0;
    for (const auto &seen : backend.requests)
        count += seen.path == QLatin1String("/api/chat");
    return count;
}

} // namespace

// Qt Test runs the private slots in the order they stand here, and runs a test once for each row
// made by the slot of the same name ending in _data. Tests that need a certain answer set up their
// own ScriptedBackend; those that need the backend's own behaviour share m_backend.
class TestChat : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

private Q_SLOTS:
    // Runs once, before the first test. The process stays up until the test object is destroyed,
    // so what one test changes in it is there for the next.
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")}); }

    // The size covers the whole conversation, greeting and new question included. With 6 messages,
    // m0 and m5 drop out and m1 to m4 remain. With 0 or 1 there are not two ends to take off, and
    // the result still has to be empty.
    void historySlicing_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QStringList>("history");
        QTest::newRow("nothing") << 0 << QStringList();
        QTest::newRow("the greeting alone") << 1 << QStringList();
        QTest::newRow("the first question") << 2 << QStringList();
        QTest::newRow("the second question") << 4 << QStringList {"m1", "m2"};
        QTest::newRow("the third question") << 6 << QStringList {"m1", "m2", "m3", "m4"};
    }

    // Everything but the greeting and the question being sent.
    void historySlicing()
    {
        QFETCH(int, size);
        QFETCH(QStringList, history);
        QCOMPARE(textsOf(ChatView::_historyFor(conversation(size))), history);
    }

    // The rows pin down which source wins: a fixed text for the status, the server's own message,
    // or a general text for the kind of failure.
    void failureToText_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("text");
        const QString unavailable = QStringLiteral("AI service is temporarily unavailable. Please try again later.");
        const QString logIn = QStringLiteral("Please log in to use AI chat.");
        const QString timedOut = QStringLiteral("Connection timed out. AI is processing, please try again.");
        const QString network = QStringLiteral("Network error. Please check your connection.");
        const QString wrong = QStringLiteral("Something went wrong. Please try again.");
        const auto bad = ApiErrorKind::BadResponse;
        QTest::newRow("503") << failureOf(bad, 503) << unavailable;
        // The fixed text wins here: a message in the body of a 503 is not shown.
        QTest::newRow("503 keeps its own text") << failureOf(bad, 503, bodyWithMessage("maintenance")) << unavailable;
        QTest::newRow("403 with a message") << failureOf(bad, 403, bodyWithMessage("Premium only")) << "Premium only";
        QTest::newRow("403 without") << failureOf(bad, 403) << "Access denied. Please upgrade your plan.";
        // An empty message counts as none, so the user does not get a blank bubble.
        QTest::newRow("403 with an empty message")
            << failureOf(bad, 403, bodyWithMessage("")) << "Access denied. Please upgrade your plan.";
        // A message of another type, here the number 5, is passed over like a missing one and must
        // not raise a second failure.
        QTest::newRow("403 with a message that is not text") << failureOf(bad, 403,
            QJsonObject {{QStringLiteral("message"), 5}}) << "Access denied. Please upgrade your plan.";
        // As with 503, the server's wording is ignored.
        QTest::newRow("401") << failureOf(bad, 401, bodyWithMessage("Unauthenticated")) << logIn;
        QTest::newRow("connect time-out") << failureOf(ApiErrorKind::ConnectionTimeout) << timedOut;
        QTest::newRow("send time-out") << failureOf(ApiErrorKind::SendTimeout) << timedOut;
        QTest::newRow("receive time-out") << failureOf(ApiErrorKind::ReceiveTimeout) << timedOut;
        QTest::newRow("no connection") << failureOf(ApiErrorKind::ConnectionError)
                                       << "Unable to connect. Please check your internet connection.";
        // For a status without a text of its own the server's message is shown; without one, as in
        // the 404 row, the network text is used.
        QTest::newRow("500 with a message") << failureOf(bad, 500, bodyWithMessage("Oops")) << "Oops";
        QTest::newRow("404 without") << failureOf(bad, 404) << network;
        // The body is a JSON string and not an object, so there is no message to look up in it.
        QTest::newRow("a body that is text") << failureOf(bad, 502, QStringLiteral("<html>")) << network;
        QTest::newRow("cancelled") << failureOf(ApiErrorKind::Cancelled) << network;
        QTest::newRow("other") << failureOf(ApiErrorKind::Other) << network;
        // The request went through but the answer could not be read. This and the rows below get
        // the general text instead of blaming the network.
        QTest::newRow("an answer that is not an object")
            << std::make_exception_ptr(ResponseFormatError(QStringLiteral("a list"))) << wrong;
        QTest::newRow("a field of the wrong type")
            << std::make_exception_ptr(RecordFormatError(QStringLiteral("response"))) << wrong;
        QTest::newRow("anything else") << std::make_exception_ptr(std::runtime_error("boom")) << wrong;
    }

    void failureToText()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, text);
        QCOMPARE(ChatService::failureMessage(failure), text);
    }

    // A missing or null response is replaced by an apology, while a response of the wrong type is
    // an error.
    void replyReading_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("reply");
        const QString sorry = QStringLiteral("Sorry, I could not generate a response.");
        QTest::newRow("text") << QJsonObject {{QStringLiteral("response"), QStringLiteral("**Hi**")}} << "**Hi**";
        QTest::newRow("absent") << QJsonObject {{QStringLiteral("answer"), QStringLiteral("x")}} << sorry;
        QTest::newRow("null") << QJsonObject {{QStringLiteral("response"), QJsonValue::Null}} << sorry;
        // An empty text is still a text: it is returned as it is and not replaced by the apology.
        QTest::newRow("empty text") << QJsonObject {{QStringLiteral("response"), QString()}} << "";
        // The exclamation mark is no reply but a sign for the test below that reading has to
        // throw.
        QTest::newRow("a number") << QJsonObject {{QStringLiteral("response"), 42}} << "!";
    }

    void replyReading()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, reply);
        // The row asks for an exception, and the return keeps the comparison below from calling
        // replyFrom again outside the check.
        if (reply == QLatin1String("!")) {
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, ChatService::replyFrom(answer));
            return;
        }
        QCOMPARE(ChatService::replyFrom(answer), reply);
    }

    // Asks the backend process twice, the second time with the first question and its answer as
    // history. A failure would surface as a ChatException out of awaitTask and fail the test.
    void theAssistantAnswersASignedInUser()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.signIn(QStringLiteral("demo@veskvpn.test"), QString::fromLatin1(kDemoPassword));
        ChatService chat(world.api);
        const QString reply = awaitTask(chat.sendMessage(QStringLiteral("How do I connect?"), {}));
        QVERIFY2(reply.contains(QStringLiteral("Connecting takes one tap")), qPrintable(reply));
        // In each history entry, true marks the user's words and false the assistant's.
        const QString second = awaitTask(chat.sendMessage(
            QStringLiteral("Privacy tips"), {{QStringLiteral("How do I connect?"), true}, {reply, false}}));
        QVERIFY2(second.contains(QStringLiteral("Kill Switch")), qPrintable(second));
    }

    // The world is used without signIn, so the question goes without a session. The text expected
    // is the one the table above gives for status 401.
    void aSignedOutUserIsAskedToLogIn()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ChatService chat(world.api);
        // An answer leads to QFAIL, which leaves the slot. Only a ChatException is caught, so a
        // failure of another type also ends the test as failed.
        try {
            awaitTask(chat.sendMessage(QStringLiteral("How do I connect?"), {}));
            QFAIL("a signed-out question was answered");
        } catch (const ChatException &e) {
            QCOMPARE(e.message(), QStringLiteral("Please log in to use AI chat."));
        }
    }

    void aDisabledAssistantIsUnavailable()
    {
        // Chat is switched off by a start option, so this test needs a process of its own. It is
        // declared before the world that talks to it and so is stopped after it.
        BackendProcess disabled({QStringLiteral("--seed-demo"), QStringLiteral("--disable-chat")});
        ConnectionWorld world(disabled.baseUrl());
        world.signIn(QStringLiteral("demo@veskvpn.test"), QString::fromLatin1(kDemoPassword));
        ChatService chat(world.api);
        try {
            awaitTask(chat.sendMessage(QStringLiteral("How do I connect?"), {}));
            QFAIL("a disabled assistant answered");
        } catch (const ChatException &e) {
            // The same text as for a 503 in the table above.
            QCOMPARE(e.message(), QStringLiteral("AI service is temporarily unavailable. Please try again later."));
        }
    }

    // Follows two questions through one view. The greeting is shown but never sent, the first
    // question goes with an empty context, and the second takes the first exchange along.
    void theConversationGoesAlongWithEachQuestion()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"An answer\"}"));
        ConnectionWorld world(backend.baseUrl());
        ChatView chat;
        chat.attach(world.container);
        QCOMPARE(chat.count(), 1);
        QCOMPARE(chat.model()->messages().constFirst().text, QString::fromLatin1(ChatView::kGreeting));
        QVERIFY(chat.showSuggestions());

        // The blanks around the question are there to be trimmed: the request below has to carry
        // "First?".
        QVERIFY(chat.send(QStringLiteral("  First?  ")));
        // send marks the view as waiting before it returns. The suggestions are still offered at
        // this point and go only once the answer is in.
        QVERIFY(chat.waiting());
        QVERIFY(chat.showSuggestions());
        QTRY_VERIFY(!chat.waiting());
        // Greeting, question and answer.
        QCOMPARE(chat.count(), 3);
        QVERIFY(!chat.showSuggestions());
        QJsonObject sent = backend.last().json();
        QCOMPARE(sent.value(QStringLiteral("message")).toString(), QStringLiteral("First?"));
        QCOMPARE(sent.value(QStringLiteral("context")).toArray(), QJsonArray());

        QVERIFY(chat.send(QStringLiteral("Second?")));
        QTRY_VERIFY(!chat.waiting());
        sent = backend.last().json();
        // At the second send the view holds the greeting, the first question, its answer and the
        // new question. The first and the last are left out, and the two between them become the
        // user and assistant entries, oldest first.
        const QJsonArray expected {
            QJsonObject {{QStringLiteral("role"), QStringLiteral("user")},
                {QStringLiteral("content"), QStringLiteral("First?")}},
            QJsonObject {{QStringLiteral("role"), QStringLiteral("assistant")},
                {QStringLiteral("content"), QStringLiteral("An answer")}},
        };
        QCOMPARE(sent.value(QStringLiteral("context")).toArray(), expected);
        // mid(1) skips the greeting.
        QCOMPARE(
            textsOf(chat.model()->messages()).mid(1), QStringList({"First?", "An answer", "Second?", "An answer"}));
    }

    // Each unit takes a different number of bytes in the JSON body for the same number of
    // characters, so a limit worked out from text lengths would fail in some row.
    void historyThatFits_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::newRow("plain text") << QStringLiteral("How do I connect? ");
        // JSON puts a backslash before each quote and backslash, so these characters take two
        // bytes.
        QTest::newRow("quotes and backslashes") << QStringLiteral("\"\\\" /");
        QTest::newRow("control characters") << QString::fromLatin1("\x01\x1f\t\n\r");
        // In UTF-8 these take two, three and four bytes, while a QString counts them as one, one
        // and two units.
        QTest::newRow("accents, CJK and emoji") << QStringLiteral("\u00e9\u4e2d\U0001F600 ");
    }

    // Measured to the byte as the client writes the body: for each count of
    // latest messages, a limit of exactly that body's size takes that many,
    // a byte less one fewer; always the latest, in order.
    void historyThatFits()
    {
        QFETCH(QString, unit);
        // Eight messages of different lengths, from 2000 up to 8419 units, so that a wrong choice
        // of messages cannot give the right size by chance. They may end in the middle of a unit:
        // in the emoji row the fifth has 5668 units, three past a multiple of five, and stops
        // after the first half of an emoji.
        QList<ChatMessage> history;
        for (int i = 0; i < 8; ++i)
            history.append({repeated(unit, 2000 + 917 * i), i % 2 == 0});
        const QString question = repeated(unit, 300);
        // The limit is one byte less than the question needs on its own. That still gives an empty
        // history and no failure.
        QCOMPARE(ChatService::historyThatFits(question, history, ChatService::requestBody(question, {}).size() - 1),
            QList<ChatMessage>());
        // The longest question the screen takes, at its worst, leaves room.
        QVERIFY(ChatService::requestBody(QString(ChatView::kMaxQuestionLength, QChar(1)), {}).size()
            < ChatService::kMaxRequestBytes / 2);
        // Goes from no history to the whole of it. With a count of 3 the latest are messages 5, 6
        // and 7: a limit of exactly their body's size returns the three, and one byte less returns
        // 6 and 7, since the oldest is given up first.
        for (qsizetype count = 0; count <= history.size(); ++count) {
            const QList<ChatMessage> latest = history.mid(history.size() - count);
            const qsizetype size = ChatService::requestBody(question, latest).size();
            QCOMPARE(ChatService::historyThatFits(question, history, size), latest);
            // With a count of 0 there is no message to give up; that limit was checked before the
            // loop.
            if (count > 0)
                QCOMPARE(ChatService::historyThatFits(question, history, size - 1), latest.mid(1));
        }
    }

    // The client's limit is the backend's: a body of exactly that size is
    // answered, one byte more is refused; and a conversation far over it
    // still gets its answer.
    void aLongConversationFitsTheBackend()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.signIn(QStringLiteral("demo@veskvpn.test"), QString::fromLatin1(kDemoPassword));
        const QString question = QStringLiteral("Privacy tips");
        // One message without text, so that its role, quotes and braces are already part of the
        // size measured next.
        const QList<ChatMessage> empty {{QString(), false}};
        // Each x added to that empty message adds exactly one byte, so this many fill the body up
        // to the limit. With extra at 0 the body is as large as allowed, with 1 it is a byte too
        // large.
        const qsizetype padding = ChatService::kMaxRequestBytes - ChatService::requestBody(question, empty).size();
        for (const qsizetype extra : {0, 1}) {
            const QByteArray body
                = ChatService::requestBody(question, {{QString(padding + extra, QLatin1Char('x')), false}});
            QCOMPARE(body.size(), ChatService::kMaxRequestBytes + extra);
            const QJsonObject object = QJsonDocument::fromJson(body).object();
            // post takes an object and not bytes. Reading the body and writing it again has to
            // give the same bytes, or the size measured here would not be the size that is sent.
            QCOMPARE(QJsonDocument(object).toJson(QJsonDocument::Compact), body);
            // Both sizes go through the same block: at the limit an answer is expected and an
            // exception fails the test with the server's message, one byte over it is the other
            // way round.
            try {
                const QJsonObject answer = awaitTask(world.api->post(QStringLiteral("/chat"), object));
                QVERIFY2(extra == 0, "a body over the limit was taken");
                QVERIFY(answer.value(QStringLiteral("response")).toString().contains(QStringLiteral("Kill Switch")));
            } catch (const ApiException &e) {
                QVERIFY2(extra == 1, qPrintable(e.serverMessage()));
                QCOMPARE(e.statusCode(), std::optional<int>(413));
                QVERIFY2(e.serverMessage().contains(QStringLiteral("Request body too large")),
                    qPrintable(e.serverMessage()));
            }
        }

        ChatService chat(world.api);
        // The last answer grows when written: its unit of 25 characters takes 28 bytes, with two
        // escaped quotes and an accented letter, so 30720 characters become 34406 bytes. It still
        // fits together with the question before it. The answer of 71680 characters does not.
        const QList<ChatMessage> history {
            {QStringLiteral("How do I connect?"), true},
            {repeated(QStringLiteral("**A long** answer. "), 70 * 1024), false},
            {QStringLiteral("And the speed?"), true},
            {repeated(QStringLiteral("Another \"long\" answer \u00e9. "), 30 * 1024), false},
        };
        const QString reply = awaitTask(chat.sendMessage(question, history));
        QVERIFY2(reply.contains(QStringLiteral("Kill Switch")), qPrintable(reply.left(200)));
        // The short first question is left out along with the long answer that follows it: what
        // goes is an unbroken run of the latest messages, never one with a gap.
        QCOMPARE(ChatService::historyThatFits(question, history), history.mid(2));
    }

    // After an answer of 70 KB the next question still goes, with the
    // latest messages that fit.
    void theQuestionAfterAHugeAnswerIsSent()
    {
        ScriptedBackend backend;
        // Larger on its own than a request may be, so no history that includes it can be sent.
        const QString huge = repeated(QStringLiteral("a huge answer "), 70 * 1024);
        backend.on("POST /api/chat", 200, QJsonDocument(QJsonObject {{QStringLiteral("response"), huge}}).toJson());
        ConnectionWorld world(backend.baseUrl());
        ChatView chat;
        chat.attach(world.container);
        QVERIFY(chat.send(QStringLiteral("First?")));
        QTRY_VERIFY(!chat.waiting());
        QCOMPARE(chat.model()->messages().constLast().text, huge);
        // Takes the place of the first scripted answer for the questions that follow.
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"short\"}"));
        QVERIFY(chat.send(QStringLiteral("Second?")));
        QTRY_VERIFY(!chat.waiting());
        QVERIFY(backend.last().body.size() <= ChatService::kMaxRequestBytes);
        QCOMPARE(backend.last().json().value(QStringLiteral("message")).toString(), QStringLiteral("Second?"));
        // The huge answer is the latest message before this question. As it does not fit, nothing
        // older is taken either, so the context is empty.
        QCOMPARE(backend.last().json().value(QStringLiteral("context")).toArray(), QJsonArray());
        QVERIFY(chat.send(QStringLiteral("Third?")));
        QTRY_VERIFY(!chat.waiting());
        // The second question and its short answer fit. Going back, the choice stops at the huge
        // answer, which leaves these two.
        QCOMPARE(backend.last().json().value(QStringLiteral("context")).toArray().size(), 2);
    }

    // Checks the cases in which send returns false: only blanks, a question one character too
    // long, and a question while another is under way. None of them may add a message or reach the
    // backend.
    void aSecondSendWhileWaitingSendsNothing()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"ok\"}"));
        ConnectionWorld world(backend.baseUrl());
        ChatView chat;
        chat.attach(world.container);
        QVERIFY(!chat.send(QStringLiteral("   ")));
        // Too long for a request: refused and left in the field.
        QVERIFY(!chat.send(QString(ChatView::kMaxQuestionLength + 1, QLatin1Char('q'))));
        QCOMPARE(chat.count(), 1);
        QVERIFY(chat.send(QStringLiteral("Once")));
        QVERIFY(!chat.send(QStringLiteral("Twice")));
        QTRY_VERIFY(!chat.waiting());
        QCOMPARE(chatRequests(backend), 1);
        // Greeting, the one accepted question and its answer. The refused one left no trace in the
        // conversation.
        QCOMPARE(chat.count(), 3);
    }

    // These rows go through HTTP and the view, where failureToText only tests the wording.
    void failuresEndAsTheAssistantsMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("403 with a message")
            << 403 << QByteArray("{\"message\":\"Chat is for Premium\"}") << "Chat is for Premium";
        QTest::newRow("401") << 401 << QByteArray("{}") << "Please log in to use AI chat.";
        // The request succeeds but holds no response, so this is the apology of replyReading and
        // not a failure text.
        QTest::newRow("no response") << 200 << QByteArray("{}") << "Sorry, I could not generate a response.";
        // Valid JSON but not an object, which gives the general text even though the status is
        // 200.
        QTest::newRow("a list") << 200 << QByteArray("[]") << "Something went wrong. Please try again.";
    }

    void failuresEndAsTheAssistantsMessage()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        ScriptedBackend backend;
        backend.on("POST /api/chat", status, body);
        ConnectionWorld world(backend.baseUrl());
        ChatView chat;
        chat.attach(world.container);
        QVERIFY(chat.send(QStringLiteral("Hello")));
        QTRY_VERIFY(!chat.waiting());
        QCOMPARE(chat.count(), 3);
        // The whole message is compared: the text has to appear as the assistant's, not the
        // user's.
        QCOMPARE(chat.model()->messages().constLast(), (ChatMessage {shown, false}));
        // Never retried.
        QTest::qWait(50);
        // The wait above lets events run, so a second request sent shortly after the failure would
        // be counted here.
        QCOMPARE(chatRequests(backend), 1);
    }

    // Runs one answered and one failed question, since a failure is where a log line is most
    // likely to quote the request. Question and answer share the start "secret-", so one search
    // finds either.
    void theConversationIsNeitherStoredNorLogged()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"secret-answer-7731\"}"));
        ConnectionWorld world(backend.baseUrl());
        // Starts before the view exists and lasts to the end of the test, so lines written while
        // the view is set up or destroyed are included.
        LogCapture log;
        {
            ChatView chat;
            chat.attach(world.container);
            QVERIFY(chat.send(QStringLiteral("secret-question-5519")));
            QTRY_VERIFY(!chat.waiting());
            backend.on("POST /api/chat", 500, QByteArray("{}"));
            QVERIFY(chat.send(QStringLiteral("secret-question-5519 again")));
            QTRY_VERIFY(!chat.waiting());
        }
        for (const QString &line : log.lines) {
            QVERIFY2(!line.contains(QStringLiteral("secret-")), qPrintable(line));
        }
        // Looks through the files directly in the world's directory after the view is gone, which
        // also catches what would be written on leaving. Subdirectories are not searched.
        const QDir home(world.dir.path());
        for (const QString &name : home.entryList(QDir::Files)) {
            QFile file(home.filePath(name));
            // A file that cannot be opened fails the test; otherwise it would pass without having
            // been read.
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("secret-"), qPrintable(name));
        }
    }

    // Both views use the same container. The second one shows only the greeting, so the
    // conversation has to belong to the view and not to anything the container keeps.
    void anotherScreenStartsFromTheGreeting()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"ok\"}"));
        ConnectionWorld world(backend.baseUrl());
        {
            ChatView first;
            first.attach(world.container);
            first.send(QStringLiteral("Remember me"));
            QTRY_COMPARE(first.count(), 3);
        }
        ChatView second;
        second.attach(world.container);
        QCOMPARE(textsOf(second.model()->messages()), QStringList {QString::fromLatin1(ChatView::kGreeting)});
    }

    // The view is destroyed while its question is on the way. Nothing is compared at the end: the
    // test passes if the late answer does not reach the destroyed view and crash.
    void aScreenLeftWhileWaitingIsNotTouched()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"late\"}"));
        ConnectionWorld world(backend.baseUrl());
        auto chat = std::make_unique<ChatView>();
        chat->attach(world.container);
        QVERIFY(chat->send(QStringLiteral("Hello")));
        chat.reset();
        // The request still arrives after the view is gone, so there really is an answer to come
        // back.
        QTRY_COMPARE(chatRequests(backend), 1);
        // Keeps events running long enough for the answer to arrive and for whatever was waiting
        // for it to go on.
        QTest::qWait(100);
    }

    // Accepted are http and https with a host, and mailto. A link without a scheme or without a
    // host is refused like one with a foreign scheme.
    void linksOpenOnlyOnTheWebOrByMail_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "https://veskvpn.com/faq" << true;
        QTest::newRow("http") << "http://veskvpn.com/" << true;
        QTest::newRow("mail") << "mailto:support@veskvpn.com" << true;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("a scheme of another program") << "steam://run/1" << false;
        QTest::newRow("relative") << "/pricing" << false;
        QTest::newRow("no host") << "https:///etc" << false;
    }

    void linksOpenOnlyOnTheWebOrByMail()
    {
        QFETCH(QString, link);
        QFETCH(bool, opened);
        // Declared before the world, so that it is destroyed after the container that holds its
        // launcher.
        RecordingLauncher recording;
        ConnectionWorld world(m_backend->baseUrl(), {urlLauncherProvider.overrideWithValue(recording.launcher)});
        ChatView chat;
        chat.attach(world.container);
        chat.openLink(link);
        // The recorder stores a QUrl turned back into text, so the expected link goes through QUrl
        // as well. A refused link has to leave the list empty.
        QCOMPARE(recording.opened, opened ? QStringList {QUrl(link).toString()} : QStringList());
    }

    // The answer's mail link, clicked: only the address, subject and body
    // reach the desktop.
    void aMailLinkInAnAnswerLosesItsAttachments()
    {
        RecordingLauncher recording;
        ConnectionWorld world(m_backend->baseUrl(), {urlLauncherProvider.overrideWithValue(recording.launcher)});
        ChatView chat;
        chat.attach(world.container);
        const QString html = ChatMarkdown::toHtml(QStringLiteral(
            "[Write to us](mailto:support@veskvpn.com?subject=Help&attach=/root/.ssh/id_rsa&attach=/etc/shadow)"));
        // The address is taken from the rendered HTML, so the test follows the same path as a
        // click: Markdown, HTML, link, desktop.
        const Shown shown(html);
        QCOMPARE(shown.links.size(), 1);
        chat.openLink(shown.links.constFirst());
        // Both attach entries are gone and the subject is kept.
        QCOMPARE(recording.opened, QStringList {QStringLiteral("mailto:support@veskvpn.com?subject=Help")});
    }

    void copyingPutsTheTextOnTheClipboard()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ChatView chat;
        chat.attach(world.container);
        QSignalSpy copied(&chat, &ChatView::copied);
        // A known text first, so that a greeting left on the clipboard by something else cannot
        // make the test pass.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        chat.copy(0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(ChatView::kGreeting));
        QCOMPARE(copied.size(), 1);
        // There is only message 0, so 5 is out of range. It has to be ignored, without a second
        // signal.
        chat.copy(5);
        QCOMPARE(copied.size(), 1);
    }

    // Each row gives the Markdown, the text a reader sees, the links in order, and pieces of HTML
    // that have to occur. The last column is for markup that does not show in the plain text, such
    // as bold or list tags.
    void markdownIsShownSafely_data()
    {
        QTest::addColumn<QString>("markdown");
        // What the user reads, and the links it holds.
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("present");
        // The numbers of a real list are drawn by the document and are not part of its plain text,
        // so "1. one" reads as "one".
        QTest::newRow("bold and lists") << "**Connect** in:\n\n1. one\n2. two"
                                        << "Connect in:\none\ntwo" << QStringList()
                                        << QStringList {"<b>", "<ol", "<li"};
        QTest::newRow("a link") << "See [the FAQ](https://veskvpn.com/faq)."
                                << "See the FAQ." << QStringList {"https://veskvpn.com/faq"} << QStringList();
        // The description stands in for the picture, so nothing has to be fetched to show the
        // answer.
        QTest::newRow("a remote image shows its description") << "Look ![pixel](https://tracker.example/p.png) here"
                                                              << "Look pixel here" << QStringList() << QStringList();
        QTest::newRow("a local image") << "![x](file:///etc/passwd)"
                                       << "x" << QStringList() << QStringList();
        QTest::newRow("raw HTML is text")
            << "<img src=\"file:///etc/passwd\"> <b>bold</b>"
            << "<img src=\"file:///etc/passwd\"> <b>bold</b>" << QStringList() << QStringList {"&lt;img"};
        QTest::newRow("an image tag of a remote host is text")
            << "<img src=https://tracker.example/p.png>"
            << "<img src=https://tracker.example/p.png>" << QStringList() << QStringList();
        QTest::newRow("a style sheet is text") << "<style>a { color: red }</style>x"
                                               << "<style>a { color: red }</style>x" << QStringList() << QStringList();
        // Entities are not decoded: the ampersand itself is escaped, and the reader sees the
        // characters as they were written.
        QTest::newRow("entities stay as written") << "&lt;b&gt; &amp; &#60;"
                                                  << "&lt;b&gt; &amp; &#60;" << QStringList() << QStringList();
        QTest::newRow("HTML in code") << "Run `<script>alert(1)</script>`"
                                      << "Run <script>alert(1)</script>" << QStringList() << QStringList {"<code>"};
        QTest::newRow("HTML in a code block") << "```\n<iframe src=x>\n```"
                                              << "<iframe src=x>" << QStringList() << QStringList {"<pre"};
        QTest::newRow("HTML in a link's text")
            << "[<img src=x>](https://veskvpn.com/)"
            << "<img src=x>" << QStringList {"https://veskvpn.com/"} << QStringList();
        // A target with quotes in it gives no link at all; only the link's text is left.
        QTest::newRow("a quote in a link's target stays inside it") << "[x](https://veskvpn.com/?a=\"onclick=\"y)"
                                                                    << "x" << QStringList() << QStringList();
        QTest::newRow("a script link is text") << "[click](javascript:alert(1))"
                                               << "click" << QStringList() << QStringList();
        // The closing parenthesis that belongs to the address must not end the target. The link
        // stops at the one that matches the first.
        QTest::newRow("parentheses in a target")
            << "[VPN](https://en.wikipedia.org/wiki/VPN_(disambiguation))"
            << "VPN" << QStringList {"https://en.wikipedia.org/wiki/VPN_(disambiguation)"} << QStringList();
        QTest::newRow("a file link is text") << "[keys](file:///root/.ssh/id_rsa)"
                                             << "keys" << QStringList() << QStringList();
        QTest::newRow("a mail link") << "[mail](mailto:support@veskvpn.com)"
                                     << "mail" << QStringList {"mailto:support@veskvpn.com"} << QStringList();
        QTest::newRow("an address in angle brackets")
            << "<https://veskvpn.com/a>"
            << "https://veskvpn.com/a" << QStringList {"https://veskvpn.com/a"} << QStringList();
        // The full stop stays in the text but is left out of the address.
        QTest::newRow("a bare address, not its full stop")
            << "Go to https://veskvpn.com/faq."
            << "Go to https://veskvpn.com/faq." << QStringList {"https://veskvpn.com/faq"} << QStringList();
        QTest::newRow("emphasis") << "*a* _b_ ***c*** ~~d~~"
                                  << "a b c d" << QStringList()
                                  << QStringList {"<i>a</i>", "<b><i>c</i></b>", "<s>d</s>"};
        QTest::newRow("snake_case is no emphasis") << "wg_quick_up"
                                                   << "wg_quick_up" << QStringList() << QStringList();
        QTest::newRow("unclosed emphasis is text") << "**a *b"
                                                   << "**a *b" << QStringList() << QStringList();
        // The bold part closes first and takes the inner star along as text. The last star then
        // has nothing to pair with and is shown too.
        QTest::newRow("crossed emphasis") << "**a *b** c*"
                                          << "a *b c*" << QStringList() << QStringList {"<b>"};
        QTest::newRow("escapes") << "\\*not\\* \\<b\\>"
                                 << "*not* <b>" << QStringList() << QStringList();
        QTest::newRow("a heading and its paragraph")
            << "## Speed\nPick a server."
            << "Speed\nPick a server." << QStringList() << QStringList {"<h4>"};
        QTest::newRow("a quote") << "> Free sessions\n> share capacity"
                                 << "Free sessions share capacity" << QStringList() << QStringList {"<blockquote>"};
        // Both lists give the same plain text whatever their depth, so the nesting is checked by
        // the indent written in the HTML.
        QTest::newRow("nested lists") << "- one\n  - inner\n- two"
                                      << "one\ninner\ntwo" << QStringList()
                                      << QStringList {"-qt-list-indent: 1;", "-qt-list-indent: 2;"};
        QTest::newRow("nothing but blanks") << "\n\n  \n"
                                            << "" << QStringList() << QStringList();
        // The first item is in a list and reads "one". After the inner list the items read "2.
        // two" and "3. three", with the number as part of the text, so the count goes on instead
        // of starting again at 1.
        QTest::newRow("numbers go on after a deeper list")
            << "1. one\n   - inner\n2. two\n3. three"
            << "one\ninner\n2. two\n3. three" << QStringList() << QStringList {"<ol"};
        // Here too the number is written as text, which keeps the 7 the answer began with.
        QTest::newRow("numbers from where the list starts") << "7. seven\n8. eight"
                                                            << "7. seven\n8. eight" << QStringList() << QStringList();
    }

    // Whatever the answer holds, what is shown is its text: nothing of it is
    // markup, nothing is loaded, only web and mail addresses are links, and
    // no colour or font is set in it.
    void markdownIsShownSafely()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, plain);
        QFETCH(QStringList, links);
        QFETCH(QStringList, present);
        const QString html = ChatMarkdown::toHtml(markdown);
        const Shown shown(html);
        // simplified() turns each run of white space into one blank, so the rows need not match
        // how blocks and line breaks are laid out.
        QCOMPARE(shown.plain.simplified(), plain.simplified());
        QCOMPARE(shown.links, links);
        QCOMPARE(shown.images, 0);
        QCOMPARE(shown.loaded, QStringList());
        for (const QString &text : present)
            QVERIFY2(html.contains(text), qPrintable(text + QStringLiteral(" missing in ") + html));
        // The answer's own angle brackets are all escaped: every tag left is
        // the renderer's, and none sets a colour or a font.
        static const QRegularExpression styled(QStringLiteral("<[^>]*(color|font|<img|<style|<script|<iframe)[^>]*>"));
        // The pattern looks only inside a tag, from "<" up to the next ">". The word color in the
        // style sheet row does not match, because the brackets around it are written as entities
        // and it stands outside any tag.
        QVERIFY2(!styled.match(html).hasMatch(), qPrintable(html));
        for (const char *tag : {"<img", "<style", "<iframe", "<script"})
            QVERIFY2(!html.contains(QLatin1String(tag)), qPrintable(html));
    }

    // Each entry in texts is the plain text of one piece, so the number of entries also fixes how
    // many pieces come out. In these rows it is one: short blocks share a piece, and neither a
    // loose list nor a code block is split at its blank lines.
    void piecesOfAnAnswer_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("short blocks go together") << "One.\n\nTwo.\n\n\nThree." << QStringList {"One.\nTwo.\nThree."};
        QTest::newRow("a loose list stays one list") << "Steps:\n\n1. one\n\n2. two\n\n   more about two\n\nDone."
                                                     << QStringList {"Steps:\none\ntwo \nmore about two\nDone."};
        QTest::newRow("a code block keeps its blank lines") << "Run:\n\n```\nwg show\n\nwg-quick up\n```\n\nThen."
                                                            << QStringList {"Run:\nwg show\n\nwg-quick up\nThen."};
    }

    void piecesOfAnAnswer()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, texts);
        QStringList shown;
        for (const QString &piece : ChatMarkdown::toHtmlBlocks(markdown))
            shown << Shown(piece).plain;
        QCOMPARE(shown, texts);
        // The plain text would be the same for two lists of one item each, so this row also counts
        // the tags. The check hangs on the row's name and is skipped if that changes.
        if (QTest::currentDataTag() == QLatin1String("a loose list stays one list")) {
            const QString html = ChatMarkdown::toHtml(markdown);
            QVERIFY2(
                html.count(QStringLiteral("<ol")) == 1 && html.count(QStringLiteral("<li")) == 2, qPrintable(html));
        }
    }

    // Answers built to be slow or large: every piece stays small enough to
    // lay out in a frame, nothing is lost up to the cut, and the cut says so.
    void hostileAnswersArePiecesOfBoundedSize_data()
    {
        QTest::addColumn<QString>("markdown");
        // True for rows in which nothing forms markup, so that the text shown can be compared with
        // the input character by character. In the other rows signs such as backticks or list
        // marks vanish, and only the sizes and the note are checked.
        QTest::addColumn<bool>("literal");
        // Larger than ChatMarkdown::kMaxCharacters, as each row has to end in the note about the
        // cut.
        const qsizetype size = 64 * 1024;
        QTest::newRow("one long line") << repeated(QStringLiteral("word "), size) << true;
        QTest::newRow("one word") << repeated(QStringLiteral("a"), size) << true;
        QTest::newRow("open brackets") << repeated(QStringLiteral("["), size) << true;
        QTest::newRow("brackets and parentheses") << repeated(QStringLiteral("[]("), size) << true;
        // Runs of 362 backticks down to 1, each followed by an x, make 65703 + 362 = 66065
        // characters, a little over the 65536 of the rows built by size.
        QTest::newRow("backticks of every length, none closed") << [] {
            QString text;
            // Longest first: the cut leaves no run that an earlier one would close on.
            for (int n = 362; n > 0; --n)
                text += QString(n, QLatin1Char('`')) + QLatin1Char('x');
            return text;
        }() << true;
        QTest::newRow("code spans") << repeated(QStringLiteral("`a` ``b`` "), size) << false;
        QTest::newRow("emphasis openers") << repeated(QStringLiteral("*a _b "), size) << true;
        QTest::newRow("angle brackets") << repeated(QStringLiteral("<https://x"), size) << true;
        QTest::newRow("tags") << repeated(QStringLiteral("<img src=https://tracker.example/p.png>"), size) << true;
        QTest::newRow("deep quotes") << repeated(QStringLiteral(">"), size) << false;
        // Each item is indented two spaces more than the one before. After 253 items the text has
        // 65527 characters, so one more is added, 506 spaces deep, which makes 66040.
        QTest::newRow("deep lists") << [] {
            QString text;
            for (int depth = 0; text.size() < 64 * 1024; depth = (depth + 1) % 400)
                text += QString(depth * 2, QLatin1Char(' ')) + QStringLiteral("- item\n");
            return text;
        }() << false;
        QTest::newRow("one code block") << QStringLiteral("```\n") + repeated(QStringLiteral("x = 1\n"), size) << false;
        QTest::newRow("many links") << repeated(QStringLiteral("[a](https://veskvpn.com/) "), size) << false;
        QTest::newRow("many short paragraphs") << repeated(QStringLiteral("a\n\n"), size) << false;
    }

    void hostileAnswersArePiecesOfBoundedSize()
    {
        QFETCH(QString, markdown);
        QFETCH(bool, literal);
        const QStringList pieces = ChatMarkdown::toHtmlBlocks(markdown);
        QString text;
        // Each piece is parsed on its own, as the screen would do it, and must stay within the
        // limit by itself.
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            const Shown shown(pieces.at(i));
            QCOMPARE(shown.images, 0);
            QCOMPARE(shown.loaded, QStringList());
            // The note at the end is short; the rest about a piece's worth.
            QVERIFY2(shown.plain.size() <= 2 * ChatMarkdown::kPieceCharacters,
                qPrintable(QStringLiteral("piece %1 shows %2 characters").arg(i).arg(shown.plain.size())));
            // The last piece is left out of the collected text because it holds the note, which is
            // not part of the answer.
            if (i + 1 < pieces.size())
                text += shown.plain;
        }
        QVERIFY(Shown(pieces.constLast()).plain.contains(QStringLiteral("longer than can be shown")));
        // Splitting a line into pieces may drop blanks and add breaks, so blanks are taken out of
        // both sides and breaks out of the shown text. The literal rows contain no line breaks of
        // their own. Lengths are compared first, so lost text shows up as two numbers.
        if (literal) {
            // Nothing of it was markup: all of it up to the cut is there.
            QString expected = markdown.left(ChatMarkdown::kMaxCharacters);
            expected.remove(QLatin1Char(' '));
            text.remove(QLatin1Char(' '));
            text.remove(QChar::LineSeparator);
            text.remove(QChar::ParagraphSeparator);
            text.remove(QLatin1Char('\n'));
            QCOMPARE(text.size(), expected.size());
            QCOMPARE(text, expected);
        }
    }

    // An answer of exactly the greatest length is still shown whole. The unit has five characters
    // and one "word", so a fifth of the length is the number of words that must be found, even
    // where the text is split into pieces.
    void aShortAnswerIsNotCut()
    {
        const QString answer = repeated(QStringLiteral("word "), ChatMarkdown::kMaxCharacters);
        const QString html = ChatMarkdown::toHtml(answer);
        QVERIFY(!html.contains(QStringLiteral("longer than can be shown")));
        QCOMPARE(Shown(html).plain.count(QStringLiteral("word")), ChatMarkdown::kMaxCharacters / 5);
    }

    // The first emoji has its first half as the last unit within the limit and its second half
    // just beyond it, so a cut made by counting units would break it. The loop then checks that
    // each half found in the HTML has its partner beside it.
    void aCutNeverSplitsACharacter()
    {
        const QString answer
            = QString(ChatMarkdown::kMaxCharacters - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600\U0001F600");
        const QString html = ChatMarkdown::toHtml(answer);
        QVERIFY(html.contains(QStringLiteral("longer than can be shown")));
        for (qsizetype i = 0; i < html.size(); ++i) {
            if (html.at(i).isHighSurrogate())
                QVERIFY(i + 1 < html.size() && html.at(i + 1).isLowSurrogate());
            if (html.at(i).isLowSurrogate())
                QVERIFY(i > 0 && html.at(i - 1).isHighSurrogate());
        }
    }

    // Drives the loaded screen with key events, so the input field, the Return key and the message
    // list are tested together. Messages are found by index: 0 is the greeting, 1 the question and
    // 2 the answer.
    void theScreenSendsOnEnterAndShowsTheTyping()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"**Hello** there\"}"));
        ConnectionWorld world(backend.baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/chat/ChatScreen.qml")));
        QCOMPARE(window.text(QStringLiteral("chatTitle")), QStringLiteral("VeskBot"));
        QVERIFY(window.visible(QStringLiteral("chatSuggestions")));
        QVERIFY(!window.visible(QStringLiteral("chatTypingIndicator")));

        // A screen reader hears the answer as it arrives: a notification with
        // its text comes into view.
        Announcements announcements(window.item(QStringLiteral("chatAnswerAnnouncement")));
        // Checked before anything is sent, so that the item already has its role when the answer
        // comes in.
        QVERIFY(announcements.isNotification());
        // A reference, so that what is announced later appears in it.
        QStringList &heard = announcements.heard;

        QQuickItem *input = window.item(QStringLiteral("chatInput"));
        input->forceActiveFocus();
        QTest::keyClick(&window.view, 'H', Qt::ShiftModifier);
        QTest::keyClick(&window.view, 'i');
        QTest::keyClick(&window.view, Qt::Key_Return);
        // The field is emptied by the key press itself; there is no waiting for the answer.
        QCOMPARE(input->property("text").toString(), QString());
        QTRY_VERIFY(window.visible(QStringLiteral("chatMessage_2")));
        QCOMPARE(window.item(QStringLiteral("chatMessage_1"))->property("text").toString(), QStringLiteral("Hi"));
        QCOMPARE(window.item(QStringLiteral("chatMessage_2"))->property("text").toString(),
            QStringLiteral("**Hello** there"));
        // Waits, because the suggestions need not be gone at the moment the answer appears.
        QTRY_VERIFY(!window.visible(QStringLiteral("chatSuggestions")));
        QVERIFY(!window.visible(QStringLiteral("chatTypingIndicator")));
        // One announcement only, with the name in front and the text as it was received, Markdown
        // signs included.
        QTRY_COMPARE(heard, QStringList {QStringLiteral("VeskBot: **Hello** there")});
        // Focus stays in the field, so the user can type the next question right away.
        QVERIFY(input->hasActiveFocus());
    }

    // Links take the theme's colour, and follow a switch of look without
    // the answer being rendered again.
    void linksFollowTheLookWithoutRenderingAgain()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"See [the FAQ](https://veskvpn.com/faq)\"}"));
        ConnectionWorld world(backend.baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/chat/ChatScreen.qml")));
        // The singleton is the one this window's engine uses, so it is fetched through that engine
        // after the screen is loaded. An object made by the test would not be the one the screen
        // follows.
        auto *theme = window.view.engine()->singletonInstance<ThemeController *>(qmlTypeId("VeskVPN", 1, 0, "Theme"));
        QVERIFY(theme);
        auto *view = window.view.rootObject()->findChild<ChatView *>();
        QVERIFY(view);
        QVERIFY(view->send(QStringLiteral("FAQ?")));
        // The first piece of message 2, the answer. The item exists only once the answer has
        // arrived and been laid out.
        QTRY_VERIFY(window.item(QStringLiteral("chatMessage_2Block_0")));
        // Reads the item's HTML again on each call, so it follows later changes. Without a link it
        // returns an invalid colour, which equals no theme colour.
        const auto linkColour = [&] {
            const Shown shown(window.item(QStringLiteral("chatMessage_2Block_0"))->property("text").toString());
            return shown.linkColors.isEmpty() ? QColor() : shown.linkColors.constFirst();
        };
        QCOMPARE(linkColour(), theme->primary());
        QCOMPARE(Shown(window.item(QStringLiteral("chatMessage_2Block_0"))->property("text").toString()).links,
            QStringList {QStringLiteral("https://veskvpn.com/faq")});

        // A new rendering would reach the screen as a change of the model's data, so this spy has
        // to stay empty while the look changes.
        QSignalSpy rendered(view->model(), &QAbstractItemModel::dataChanged);
        const QColor before = theme->primary();
        // Chooses the opposite of the current look, so the switch is a real one whichever look the
        // test starts in.
        awaitTask(world.container.notifier(settingsProvider)
                      .setThemeMode(theme->dark() ? ThemeMode::light : ThemeMode::dark));
        QTRY_VERIFY(!theme->isSwitching());
        // Were the two colours the same, the next comparison would pass without the link having
        // changed.
        QVERIFY(theme->primary() != before);
        QTRY_COMPARE(linkColour(), theme->primary());
        QCOMPARE(rendered.size(), 0);
    }

    // Checks that controls on the screen have names for a screen reader, then sends a suggestion
    // by pressing its chip.
    void aChipSendsItsQuestion()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"ok\"}"));
        ConnectionWorld world(backend.baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/chat/ChatScreen.qml")));
        // The helper returns the items without a name and counts those it looked at. The count
        // guards against an empty result that only means nothing was found to check, and has to be
        // raised when a control is added.
        int checked = 0;
        QCOMPARE(unnamedInteractiveItems(window.view.rootObject(), &checked), QStringList());
        // Back, the greeting's Copy, four chips, the input and Send.
        QCOMPARE(checked, 8);
        // As an assistive tool presses it.
        QQuickItem *chip = window.item(QStringLiteral("chatSuggestionSlow"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(chip);
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Why is it slow?"));
        // Runs the press action that assistive tools use and no mouse event, so the chip has to
        // offer it. The question sent is the same as the chip's accessible name.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(chatRequests(backend), 1);
        QCOMPARE(backend.last().json().value(QStringLiteral("message")).toString(), QStringLiteral("Why is it slow?"));
    }
};

// The main function made here creates the application object that the clipboard, key and window
// tests need. The moc include below has to stay, because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestChat)
#include "tst_chat.moc"

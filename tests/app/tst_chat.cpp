/*
 * Tests the chat assistant from the bottom up: cutting the history, turning failures and replies
 * into text, the service, the view that holds the conversation, the Markdown rendering and finally
 * the QML screen. One demo backend process is started before the first test and shared by the
 * tests that need real answers; the others script their replies, so that they can inspect what was
 * sent. The ConnectionWorld supplies the provider container that a ChatView is attached to before
 * it sends. Sending is asynchronous, so tests wait until waiting() turns false before they look at
 * the messages or the request.
 */
#include "core/models/json_reader.h"
#include "core/providers/service_providers.h"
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
#include <QSignalSpy>

// Lets the failure table below carry exceptions of unrelated types in one column.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace vesk;
using namespace vesk::test;

namespace {

constexpr auto kDemoPassword = "demo-password";

// Builds m0, m1, m2 and so on, alternating between the two sides. Index 0 stands where the
// greeting is, so the odd ones are the user's (the flag is true) and the even ones the
// assistant's.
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

QJsonObject bodyWithMessage(const char *message)
{
    return {{QStringLiteral("message"), QString::fromLatin1(message)}};
}

// Wraps an ApiException without throwing it, so that a table row can hold it. Without a status it
// stands for a failure that never got an answer.
std::exception_ptr failureOf(ApiErrorKind kind, std::optional<int> status = std::nullopt, QJsonValue body = {})
{
    return std::make_exception_ptr(ApiException(kind, QStringLiteral("failed"), status, std::move(body)));
}

// Reports success without opening anything, and keeps the address so that a test can see which
// links got through.
class RecordingLauncher : public UrlLauncher
{
public:
    bool launch(const QUrl &url) override
    {
        opened << url.toString();
        return true;
    }
    QStringList opened;
};

// Every log line written while it lives.
struct LogCapture
{
    // Qt takes a plain function as its handler, so the target list has to be reached through
    // static members; only one capture may live at a time. The list is set before the handler is
    // installed, so the first message already has somewhere to go.
    LogCapture() { s_lines = &lines, s_previous = qInstallMessageHandler(&LogCapture::record); }
    ~LogCapture()
    {
        // The earlier handler goes back first; the null pointer then makes a late call to record()
        // do nothing.
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    // Lines are stored and not passed on to the previous handler, so they do not show in the test
    // output while a capture lives.
    static void record(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (s_lines)
            s_lines->append(message);
    }
    QStringList lines;
    static inline QStringList *s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

int chatRequests(const ScriptedBackend &backend)
{
    int count = 0;
    // Counts by path alone, so requests the container makes for other reasons do not disturb the
    // number; each comparison adds 0 or 1.
    for (const auto &seen : backend.requests)
        count += seen.path == QLatin1String("/api/chat");
    return count;
}

} // namespace

class TestChat : public QObject
{
    Q_OBJECT

    std::unique_ptr<BackendProcess> m_backend;

private Q_SLOTS:
    // The demo data includes the account that the tests sign in with. Tests that need other start
    // options run a process of their own.
    void initTestCase() { m_backend = std::make_unique<BackendProcess>(QStringList {QStringLiteral("--seed-demo")}); }

    // With 4 messages, m0 is the greeting and m3 the question being sent, which leaves m1 and m2.
    // Sizes 0 and 1 guard the lower end, where there is nothing to take off both ends.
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

    // The status decides first. 503 and 401 have fixed texts that win over the server's message,
    // 403 shows the message or an upgrade hint, and other statuses show the message or the network
    // text. Time-outs share one text, and exceptions that are not an ApiException end in the
    // general one.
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
        QTest::newRow("503 keeps its own text") << failureOf(bad, 503, bodyWithMessage("maintenance")) << unavailable;
        QTest::newRow("403 with a message") << failureOf(bad, 403, bodyWithMessage("Premium only")) << "Premium only";
        QTest::newRow("403 without") << failureOf(bad, 403) << "Access denied. Please upgrade your plan.";
        // An empty message or one of the wrong type counts as absent, so the user does not get a
        // blank bubble.
        QTest::newRow("403 with an empty message")
            << failureOf(bad, 403, bodyWithMessage("")) << "Access denied. Please upgrade your plan.";
        QTest::newRow("403 with a message that is not text") << failureOf(bad, 403,
            QJsonObject {{QStringLiteral("message"), 5}}) << "Access denied. Please upgrade your plan.";
        QTest::newRow("401") << failureOf(bad, 401, bodyWithMessage("Unauthenticated")) << logIn;
        QTest::newRow("connect time-out") << failureOf(ApiErrorKind::ConnectionTimeout) << timedOut;
        QTest::newRow("send time-out") << failureOf(ApiErrorKind::SendTimeout) << timedOut;
        QTest::newRow("receive time-out") << failureOf(ApiErrorKind::ReceiveTimeout) << timedOut;
        QTest::newRow("no connection") << failureOf(ApiErrorKind::ConnectionError)
                                       << "Unable to connect. Please check your internet connection.";
        QTest::newRow("500 with a message") << failureOf(bad, 500, bodyWithMessage("Oops")) << "Oops";
        QTest::newRow("404 without") << failureOf(bad, 404) << network;
        // A proxy's HTML page, for instance, must not end up in the conversation; only a message
        // inside a JSON object is shown.
        QTest::newRow("a body that is text") << failureOf(bad, 502, QStringLiteral("<html>")) << network;
        QTest::newRow("cancelled") << failureOf(ApiErrorKind::Cancelled) << network;
        QTest::newRow("other") << failureOf(ApiErrorKind::Other) << network;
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

    // Absent and null give the apology, while an empty text is passed through as it is. A value of
    // another type is an error and not converted, so 42 does not become "42".
    void replyReading_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("reply");
        const QString sorry = QStringLiteral("Sorry, I could not generate a response.");
        QTest::newRow("text") << QJsonObject {{QStringLiteral("response"), QStringLiteral("**Hi**")}} << "**Hi**";
        QTest::newRow("absent") << QJsonObject {{QStringLiteral("answer"), QStringLiteral("x")}} << sorry;
        QTest::newRow("null") << QJsonObject {{QStringLiteral("response"), QJsonValue::Null}} << sorry;
        QTest::newRow("empty text") << QJsonObject {{QStringLiteral("response"), QString()}} << "";
        // The "!" is no expected text but a mark that replyReading() takes to mean an exception is
        // due.
        QTest::newRow("a number") << QJsonObject {{QStringLiteral("response"), 42}} << "!";
    }

    void replyReading()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, reply);
        if (reply == QLatin1String("!")) {
            // The return below is needed, as the comparison further down would call replyFrom()
            // again outside the check and let the exception escape.
            QVERIFY_THROWS_EXCEPTION(RecordFormatError, ChatService::replyFrom(answer));
            return;
        }
        QCOMPARE(ChatService::replyFrom(answer), reply);
    }

    void theAssistantAnswersASignedInUser()
    {
        ConnectionWorld world(m_backend->baseUrl());
        world.signIn(QStringLiteral("demo@veskvpn.test"), QString::fromLatin1(kDemoPassword));
        ChatService chat(world.api);
        const QString reply = awaitTask(chat.sendMessage(QStringLiteral("How do I connect?"), {}));
        QVERIFY2(reply.contains(QStringLiteral("Connecting takes one tap")), qPrintable(reply));
        // The first exchange goes along as history; the flag is true for the user's message and
        // false for the assistant's.
        const QString second = awaitTask(chat.sendMessage(
            QStringLiteral("Privacy tips"), {{QStringLiteral("How do I connect?"), true}, {reply, false}}));
        QVERIFY2(second.contains(QStringLiteral("Kill Switch")), qPrintable(second));
    }

    void aSignedOutUserIsAskedToLogIn()
    {
        // No sign-in happens in this world, so the real backend refuses the question and the
        // service has to turn that into the login text.
        ConnectionWorld world(m_backend->baseUrl());
        ChatService chat(world.api);
        try {
            awaitTask(chat.sendMessage(QStringLiteral("How do I connect?"), {}));
            // Without this the test would pass when nothing is thrown, as the comparison is made
            // only in the catch block.
            QFAIL("a signed-out question was answered");
        } catch (const ChatException &e) {
            QCOMPARE(e.message(), QStringLiteral("Please log in to use AI chat."));
        }
    }

    void aDisabledAssistantIsUnavailable()
    {
        // Chat is switched off for a whole process, so this needs its own; the shared one must
        // keep answering the other tests.
        BackendProcess disabled({QStringLiteral("--seed-demo"), QStringLiteral("--disable-chat")});
        ConnectionWorld world(disabled.baseUrl());
        world.signIn(QStringLiteral("demo@veskvpn.test"), QString::fromLatin1(kDemoPassword));
        ChatService chat(world.api);
        try {
            awaitTask(chat.sendMessage(QStringLiteral("How do I connect?"), {}));
            QFAIL("a disabled assistant answered");
        } catch (const ChatException &e) {
            QCOMPARE(e.message(), QStringLiteral("AI service is temporarily unavailable. Please try again later."));
        }
    }

    void theConversationGoesAlongWithEachQuestion()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"An answer\"}"));
        ConnectionWorld world(backend.baseUrl());
        ChatView chat;
        chat.attach(world.container);
        // Attaching alone shows the greeting, so it counts as message 0 in all the numbers below.
        QCOMPARE(chat.count(), 1);
        QCOMPARE(chat.model()->messages().constFirst().text, QString::fromLatin1(ChatView::kGreeting));
        QVERIFY(chat.showSuggestions());

        QVERIFY(chat.send(QStringLiteral("  First?  ")));
        QVERIFY(chat.waiting());
        // The suggestions stay while the first question is under way and go once its answer is in.
        QVERIFY(chat.showSuggestions());
        QTRY_VERIFY(!chat.waiting());
        // The greeting, the question and the answer.
        QCOMPARE(chat.count(), 3);
        QVERIFY(!chat.showSuggestions());
        QJsonObject sent = backend.last().json();
        // The blanks around the question are removed before it is sent, and the shown message is
        // trimmed as well.
        QCOMPARE(sent.value(QStringLiteral("message")).toString(), QStringLiteral("First?"));
        // The greeting is not part of the context: it is the view's own text, and the backend did
        // not write it.
        QCOMPARE(sent.value(QStringLiteral("context")).toArray(), QJsonArray());

        QVERIFY(chat.send(QStringLiteral("Second?")));
        QTRY_VERIFY(!chat.waiting());
        sent = backend.last().json();
        // The context holds the finished exchange in order, oldest first. "Second?" is missing
        // from it because it travels in the message field.
        const QJsonArray expected {
            QJsonObject {{QStringLiteral("role"), QStringLiteral("user")},
                {QStringLiteral("content"), QStringLiteral("First?")}},
            QJsonObject {{QStringLiteral("role"), QStringLiteral("assistant")},
                {QStringLiteral("content"), QStringLiteral("An answer")}},
        };
        QCOMPARE(sent.value(QStringLiteral("context")).toArray(), expected);
        QCOMPARE(
            textsOf(chat.model()->messages()).mid(1), QStringList({"First?", "An answer", "Second?", "An answer"}));
    }

    // send() returns false and changes nothing both for blank text and while an answer is
    // outstanding. Three messages at the end mean that "Twice" was not even shown: the greeting,
    // "Once" and "ok".
    void aSecondSendWhileWaitingSendsNothing()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"ok\"}"));
        ConnectionWorld world(backend.baseUrl());
        ChatView chat;
        chat.attach(world.container);
        QVERIFY(!chat.send(QStringLiteral("   ")));
        QVERIFY(chat.send(QStringLiteral("Once")));
        QVERIFY(!chat.send(QStringLiteral("Twice")));
        QTRY_VERIFY(!chat.waiting());
        QCOMPARE(chatRequests(backend), 1);
        QCOMPARE(chat.count(), 3);
    }

    // The last two rows have status 200: an object without a response gives the apology, while a
    // list is not a readable answer and gives the general failure text.
    void failuresEndAsTheAssistantsMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("403 with a message")
            << 403 << QByteArray("{\"message\":\"Chat is for Premium\"}") << "Chat is for Premium";
        QTest::newRow("401") << 401 << QByteArray("{}") << "Please log in to use AI chat.";
        QTest::newRow("no response") << 200 << QByteArray("{}") << "Sorry, I could not generate a response.";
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
        // A failure looks like any other message of the assistant, so it takes the answer's place
        // and the count is 3 as after a success.
        QCOMPARE(chat.model()->messages().constLast(), (ChatMessage {shown, false}));
        // Never retried.
        QTest::qWait(50);
        QCOMPARE(chatRequests(backend), 1);
    }

    void theConversationIsNeitherStoredNorLogged()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"secret-answer-7731\"}"));
        ConnectionWorld world(backend.baseUrl());
        LogCapture log;
        {
            // The view is destroyed before the checks, so anything it might write on closing is
            // looked at too.
            ChatView chat;
            chat.attach(world.container);
            QVERIFY(chat.send(QStringLiteral("secret-question-5519")));
            QTRY_VERIFY(!chat.waiting());
            // The second question fails on purpose, because error paths are where a request body
            // is most easily written to a log.
            backend.on("POST /api/chat", 500, QByteArray("{}"));
            QVERIFY(chat.send(QStringLiteral("secret-question-5519 again")));
            QTRY_VERIFY(!chat.waiting());
        }
        for (const QString &line : log.lines) {
            // Both the question and the answer contain "secret-", so a single search finds either.
            QVERIFY2(!line.contains(QStringLiteral("secret-")), qPrintable(line));
        }
        const QDir home(world.dir.path());
        // Looks at each file directly in the world's directory, but not into subdirectories.
        for (const QString &name : home.entryList(QDir::Files)) {
            QFile file(home.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(!file.readAll().contains("secret-"), qPrintable(name));
        }
    }

    void anotherScreenStartsFromTheGreeting()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"ok\"}"));
        ConnectionWorld world(backend.baseUrl());
        {
            // The first view is gone before the second is made, though the container they share
            // lives on; a conversation kept there would show up in the second.
            ChatView first;
            first.attach(world.container);
            first.send(QStringLiteral("Remember me"));
            QTRY_COMPARE(first.count(), 3);
        }
        ChatView second;
        second.attach(world.container);
        QCOMPARE(textsOf(second.model()->messages()), QStringList {QString::fromLatin1(ChatView::kGreeting)});
    }

    void aScreenLeftWhileWaitingIsNotTouched()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"late\"}"));
        ConnectionWorld world(backend.baseUrl());
        auto chat = std::make_unique<ChatView>();
        chat->attach(world.container);
        QVERIFY(chat->send(QStringLiteral("Hello")));
        // Destroys the view while its request is still open. The answer "late" then arrives for an
        // object that is gone.
        chat.reset();
        QTRY_COMPARE(chatRequests(backend), 1);
        // Gives the answer time to come in. Nothing is compared afterwards: the test passes when
        // the late answer causes no crash.
        QTest::qWait(100);
    }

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
        auto launcher = std::make_shared<RecordingLauncher>();
        // The launcher is replaced before the view is attached, so no browser or mail program
        // starts during the test.
        ConnectionWorld world(m_backend->baseUrl(), {urlLauncherProvider.overrideWithValue(launcher)});
        ChatView chat;
        chat.attach(world.container);
        chat.openLink(link);
        // The expected address goes through QUrl as well, since the launcher records what QUrl
        // writes and not the raw text.
        QCOMPARE(launcher->opened, opened ? QStringList {QUrl(link).toString()} : QStringList());
    }

    void copyingPutsTheTextOnTheClipboard()
    {
        ConnectionWorld world(m_backend->baseUrl());
        ChatView chat;
        chat.attach(world.container);
        QSignalSpy copied(&chat, &ChatView::copied);
        // A known text is set first, so a leftover greeting on the clipboard cannot make the
        // comparison pass.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        chat.copy(0);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(ChatView::kGreeting));
        QCOMPARE(copied.size(), 1);
        // Only message 0 exists, so index 5 is ignored and the signal count stays at 1.
        chat.copy(5);
        QCOMPARE(copied.size(), 1);
    }

    // Each row names what must and what must not be in the HTML. Images disappear whether remote
    // or local, so showing an answer loads nothing, and HTML written by the assistant appears as
    // text with its brackets escaped.
    void markdownIsShownSafely_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("bold and lists") << "**Connect** in:\n\n1. one\n2. two"
                                        << QStringList {"Connect", "font-weight", "<li"} << QStringList {"**"};
        QTest::newRow("a link takes the colour")
            << "See [the FAQ](https://veskvpn.com/faq)" << QStringList {"href=\"https://veskvpn.com/faq\"", "#123456"}
            << QStringList();
        QTest::newRow("a remote image is dropped")
            << "Look ![pixel](https://tracker.example/p.png) here" << QStringList {"Look", "here"}
            << QStringList {"<img", "tracker.example"};
        QTest::newRow("a local image is dropped")
            << "![x](file:///etc/passwd)" << QStringList() << QStringList {"<img", "passwd"};
        QTest::newRow("raw HTML is text") << "<img src=\"file:///etc/passwd\"> <b>bold</b>"
                                          << QStringList {"&lt;img", "&lt;b&gt;"} << QStringList {"<img ", "<b>"};
        // Qt writes a font into the style of the body element; it has to go, or it would override
        // the font of the item showing the text.
        QTest::newRow("the document font does not win")
            << "plain" << QStringList {"<body>"} << QStringList {"<body style"};
    }

    void markdownIsShownSafely()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        // An unusual colour, so that finding #123456 in the link row can only come from this
        // argument.
        const QString html = ChatMarkdown::toHtml(markdown, QColor(QStringLiteral("#123456")));
        for (const QString &text : present)
            QVERIFY2(html.contains(text), qPrintable(text + QStringLiteral(" missing in ") + html));
        for (const QString &text : absent)
            QVERIFY2(!html.contains(text), qPrintable(text + QStringLiteral(" found in ") + html));
    }

    // Blank lines separate blocks, and a run of them counts as one break. They do not split a
    // list, its indented continuation lines or a fenced code block; a heading directly above its
    // paragraph stays with it.
    void blocksOfAnAnswer_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("blocks");
        QTest::newRow("paragraphs") << "One.\n\nTwo.\n\n\nThree." << QStringList {"One.", "Two.", "Three."};
        QTest::newRow("a heading and its paragraph")
            << "## Speed\nPick a server.\n\nThen connect." << QStringList {"## Speed\nPick a server.", "Then connect."};
        QTest::newRow("a loose list stays whole")
            << "Steps:\n\n1. one\n\n2. two\n\n   more about two\n\nDone."
            << QStringList {"Steps:\n\n1. one\n\n2. two\n\n   more about two", "Done."};
        QTest::newRow("a code block with blank lines stays whole")
            << "Run:\n\n```\nwg show\n\nwg-quick up\n```\n\nThen."
            << QStringList {"Run:", "```\nwg show\n\nwg-quick up\n```", "Then."};
        QTest::newRow("nothing but blanks") << "\n\n  \n" << QStringList();
    }

    void blocksOfAnAnswer()
    {
        QFETCH(QString, markdown);
        QFETCH(QStringList, blocks);
        QCOMPARE(ChatMarkdown::blocks(markdown), blocks);
        // A numbered list keeps its numbers: rendered in one block.
        if (QTest::currentDataTag() == QLatin1String("a loose list stays whole")) {
            // The first block holds "Steps:" and the whole list. Split between the items, each
            // part would become a list of its own.
            const QString html = ChatMarkdown::toHtmlBlocks(markdown, Qt::blue).constFirst();
            QVERIFY2(html.contains(QStringLiteral("<ol")) && html.count(QStringLiteral("<li")) == 2, qPrintable(html));
        }
    }

    void aHugeAnswerIsCut()
    {
        // Three times the limit. The allowance of 2000 leaves room for the letter "a" in the
        // markup around the text, and the ellipsis shows the reader that something was cut.
        const QString huge(ChatMarkdown::kMaxCharacters * 3, QLatin1Char('a'));
        const QString html = ChatMarkdown::toHtml(huge, Qt::blue);
        QVERIFY(html.count(QLatin1Char('a')) < ChatMarkdown::kMaxCharacters + 2000);
        QVERIFY(html.contains(QStringLiteral("\u2026")));
    }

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
        QVERIFY(announcements.isNotification());
        QStringList &heard = announcements.heard;

        QQuickItem *input = window.item(QStringLiteral("chatInput"));
        input->forceActiveFocus();
        QTest::keyClick(&window.view, 'H', Qt::ShiftModifier);
        QTest::keyClick(&window.view, 'i');
        QTest::keyClick(&window.view, Qt::Key_Return);
        // The field is emptied as soon as Return is pressed, before the answer arrives.
        QCOMPARE(input->property("text").toString(), QString());
        // Message 0 is the greeting and 1 the question, so the appearance of 2 means that the
        // answer is there.
        QTRY_VERIFY(window.visible(QStringLiteral("chatMessage_2")));
        QCOMPARE(window.item(QStringLiteral("chatMessage_1"))->property("text").toString(), QStringLiteral("Hi"));
        QCOMPARE(window.item(QStringLiteral("chatMessage_2"))->property("text").toString(),
            QStringLiteral("**Hello** there"));
        QTRY_VERIFY(!window.visible(QStringLiteral("chatSuggestions")));
        QVERIFY(!window.visible(QStringLiteral("chatTypingIndicator")));
        // Compares the whole list, so the answer must be announced exactly once, with the
        // speaker's name in front; neither the greeting nor the question may be heard.
        QTRY_COMPARE(heard, QStringList {QStringLiteral("VeskBot: **Hello** there")});
        // The focus stays in the field, so the next question can be typed without clicking.
        QVERIFY(input->hasActiveFocus());
    }

    void aChipSendsItsQuestion()
    {
        ScriptedBackend backend;
        backend.on("POST /api/chat", 200, QByteArray("{\"response\":\"ok\"}"));
        ConnectionWorld world(backend.baseUrl());
        ScreenWindow window(world.container);
        QVERIFY(window.load(QStringLiteral("features/chat/ChatScreen.qml")));
        // The number of items looked at is checked as well, as an empty list of unnamed ones would
        // also come from a search that found nothing. Adding or removing a control means changing
        // it.
        int checked = 0;
        QCOMPARE(unnamedInteractiveItems(window.view.rootObject(), &checked), QStringList());
        // Back, the greeting's Copy, four chips, the input and Send.
        QCOMPARE(checked, 8);
        // As an assistive tool presses it.
        QQuickItem *chip = window.item(QStringLiteral("chatSuggestionSlow"));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(chip);
        // The query gives null for an item without accessibility support, so this must hold before
        // the pointer is used.
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Why is it slow?"));
        // Goes through the accessible press action and not a mouse click, which proves that the
        // chip works for users who cannot point at it.
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(chatRequests(backend), 1);
        QCOMPARE(backend.last().json().value(QStringLiteral("message")).toString(), QStringLiteral("Why is it slow?"));
    }
};

// The clipboard, the key events and the QML window need a GUI application, so the variant without
// one would not do here.
QTEST_MAIN(TestChat)
#include "tst_chat.moc"

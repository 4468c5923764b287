#include "support/backend_process.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <cmath>

using namespace vesk::test;

// The reference backend as an attacker meets it: guessing one-time codes
// across fresh codes, guessing passwords, flooding sign-ins. Real process,
// real SQLite file, real HTTP on loopback; every flood is bounded.
namespace {

// Ten hex digits of a random UUID keep addresses apart, so an account or a failure count kept for
// one address cannot affect a check on another.
QString uniqueEmail()
{
    return QStringLiteral("victim-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
}

// The result differs from the code whatever it is: "0000" gives "1111", and "4821" gives "0000". A
// guess that was right by luck would turn an expected 400 into a 200.
QString wrongCodeFor(const QString &code)
{
    return code == QLatin1String("0000") ? QStringLiteral("1111") : QStringLiteral("0000");
}

QJsonObject credentials(const QString &email, const QString &password)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
}

QJsonObject emailAndCode(const QString &email, const QString &code)
{
    return {{QStringLiteral("email"), email}, {QStringLiteral("code"), code}};
}

// Leaves the account unverified, with its first code in the outbox. It throws instead of using
// QCOMPARE, because QCOMPARE returns from the helper alone and the test would carry on without an
// account. Sign-in tests send this same password as the right one.
void registerOnly(JsonHttp &http, const QString &email)
{
    const auto reply = http.post(QStringLiteral("/auth/register"), credentials(email, QStringLiteral("s3cret-pass")));
    if (reply.status != 201)
        throw std::runtime_error("register failed: " + reply.raw.toStdString());
}

// Redeems the code that registration has just put in the outbox, so the account ends up verified.
// That uses up one code, which matters to tests that count codes sent.
void registerAndVerify(JsonHttp &http, const QString &email)
{
    registerOnly(http, email);
    const auto reply = http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, http.outboxCode(email)));
    if (reply.status != 200)
        throw std::runtime_error("verify failed: " + reply.raw.toStdString());
}

// A refusal the client can act on: 429, a message, whole seconds to wait.
bool toldToWait(const JsonReply &reply, int atLeast, int atMost)
{
    // A missing key gives an undefined value, which fails the isDouble check below instead of
    // passing for 0.
    const QJsonValue retry = reply.body.value(QStringLiteral("retry_after"));
    // Comparing with the truncated value rejects fractions such as 1.5. Both bounds are inclusive:
    // with 1 and 4, a wait of 4 passes while 0 and 5 fail.
    return reply.status == 429 && reply.body.value(QStringLiteral("message")).isString() && retry.isDouble()
        && std::trunc(retry.toDouble()) == retry.toDouble() && retry.toInt() >= atLeast && retry.toInt() <= atMost;
}

// One row of the throttle table, read from the backend's own file.
int throttleLocks(const QString &databasePath, const QString &kind, const QString &subject)
{
    // Qt keeps connections in a list for the whole process, and adding one under a name in use
    // replaces the old one. A random name avoids that.
    const QString name = QUuid::createUuid().toString();
    // -1 means that no row was read, whether the row is absent or the file could not be opened or
    // queried.
    int locks = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        // Read-only, so that looking at the file cannot change what the running backend sees, and
        // a wrong path fails to open instead of creating an empty database.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT locks FROM throttles WHERE kind = ? AND subject = ?"));
            query.addBindValue(kind);
            query.addBindValue(subject);
            if (query.exec() && query.next())
                locks = query.value(0).toInt();
        }
    }
    // This has to follow the block above: db and query must be destroyed first, or Qt warns that
    // the connection is still in use.
    QSqlDatabase::removeDatabase(name);
    return locks;
}

// Sorts its own copy, so the caller's list keeps its order. With an even count it takes the upper
// of the two middle values: 1, 2, 3, 4 gives 3. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Sends every body to `path` at once, each on its own connection; the
// statuses in the order of the bodies (0: no answer within 60 s).
QList<int> postAllAtOnce(const QString &base, const QString &path, const QList<QByteArray> &bodies)
{
    std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
    std::vector<std::unique_ptr<QNetworkReply>> replies;
    for (const QByteArray &body : bodies) {
        clients.push_back(std::make_unique<QNetworkAccessManager>());
        QNetworkRequest request(QUrl(base + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        replies.emplace_back(clients.back()->post(request, body));
    }
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()
        && !std::all_of(replies.cbegin(), replies.cend(), [](const auto &r) { return r->isFinished(); }))
        QTest::qWait(20);
    QList<int> statuses;
    for (const auto &reply : replies)
        statuses << (reply->isFinished() ? reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0);
    return statuses;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Room for a flood of parallel sign-ins from one address: the connection
// caps and the hash queue are not what these tests are about.
const QStringList kRoomForAFlood {QStringLiteral("--max-connections"), QStringLiteral("1000"),
    QStringLiteral("--max-connections-per-address"), QStringLiteral("1000"), QStringLiteral("--hash-queue"),
    QStringLiteral("1000"), QStringLiteral("--source-hashes"), QStringLiteral("0/1"), QStringLiteral("--hash-threads"),
    QStringLiteral("2")};

// A count of 0 lifts a limit, so wrong passwords go on to be checked instead of being cut off with
// a 429. The two hash threads are set explicitly, so the load does not hang on the backend's
// default.
const QStringList kNoSignInLimits {QStringLiteral("--login-failures"), QStringLiteral("0/1"),
    QStringLiteral("--source-failures"), QStringLiteral("0/1"), QStringLiteral("--source-hashes"),
    QStringLiteral("0/1"), QStringLiteral("--hash-threads"), QStringLiteral("2")};

} // namespace

class TestBackendAttacks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "Ask for a code, guess, ask again": fresh codes do not bring fresh
    // guesses. The lock answers even the right code, and grows.
    void guessingAcrossFreshCodesIsToldToWait_data()
    {
        // Column names and types must match the QFETCH lines of the test. The purpose is also the
        // second half of the throttle kind, as in "code:recovery", so it has to match what the
        // backend stores.
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<QString>("newCodePath");
        QTest::addColumn<QString>("verifyPath");
        QTest::addColumn<bool>("verified");
        QTest::newRow("recovery") << "recovery"
                                  << "/auth/recover"
                                  << "/auth/verify-recovery" << true;
        // This account stays unverified until the last step, because a successful verify-otp is
        // what the row works towards.
        QTest::newRow("sign-up") << "registration"
                                 << "/auth/resend-otp"
                                 << "/auth/verify-otp" << false;
    }

    void guessingAcrossFreshCodesIsToldToWait()
    {
        QFETCH(QString, purpose);
        QFETCH(QString, newCodePath);
        QFETCH(QString, verifyPath);
        QFETCH(bool, verified);
        // Resends unlimited and no source limit: the account's own count is
        // what must hold. Locks of 1, 2, then at most 4 seconds.
        BackendProcess backend({QStringLiteral("--code-resend-interval"), QStringLiteral("0"),
            QStringLiteral("--code-sends"), QStringLiteral("0/1"), QStringLiteral("--code-failures"),
            QStringLiteral("10/3600/1/4"), QStringLiteral("--source-failures"), QStringLiteral("0/1")});
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        if (verified)
            registerAndVerify(http, email);
        else
            registerOnly(http, email);

        // Each pass earns one lock, and the lengths double from 1 to the ceiling of 4 given in the
        // arguments.
        for (const int lock : {1, 2, 4}) {
            // Counts guesses that were really checked, meaning answered with 400. The refused
            // reply starts with status 0, which the loop below reads as "not refused yet".
            int checked = 0;
            JsonReply refused;
            // Bounded: far more rounds than the limit lets through.
            for (int round = 0; round < 20 && refused.status == 0; ++round) {
                // Rounds one and two use up five guesses each. The third round still gets its code
                // with a 200, and its first guess meets the 429: the lock stops guesses, not the
                // sending of codes.
                const auto fresh = http.post(newCodePath,
                    {{QStringLiteral("email"), email}, {QStringLiteral("type"), QStringLiteral("registration")}});
                QCOMPARE(fresh.status, 200);
                for (int guess = 0; guess < 5; ++guess) {
                    // The outbox is read again for each guess, so the guess is wrong against the
                    // newest code and not just an older one.
                    const auto reply = http.post(verifyPath, emailAndCode(email, wrongCodeFor(http.outboxCode(email))));
                    if (reply.status == 429) {
                        refused = reply;
                        // Leaves the inner loop only; the outer one then ends because
                        // refused.status is no longer 0.
                        break;
                    }
                    QCOMPARE(reply.status, 400);
                    ++checked;
                }
            }
            // Exactly ten in each pass: more would mean that a fresh code brought fresh guesses,
            // fewer that an earlier lock had not yet run out.
            QCOMPARE(checked, 10);
            QVERIFY2(toldToWait(refused, 1, lock), refused.raw.constData());
            // The exact number is expected although a few milliseconds of the lock have gone by,
            // so a started second must still count as a whole one.
            QCOMPARE(refused.body.value(QStringLiteral("retry_after")).toInt(), lock);
            // Even a lucky guess is refused while the lock lasts.
            QVERIFY(toldToWait(http.post(verifyPath, emailAndCode(email, http.outboxCode(email))), 1, lock));
            // Waits out the full lock and a little more. Without this the next pass would get a
            // 429 at its first guess and count 0 instead of 10.
            QTest::qWait(lock * 1000 + 100);
        }
        // One lock for each pass, all on the same row: refused guesses during a lock did not add
        // to the count.
        QCOMPARE(throttleLocks(backend.databasePath(), QStringLiteral("code:") + purpose, email), 3);

        // The owner, after the lock, still gets in with the right code.
        QCOMPARE(http.post(newCodePath,
                         {{QStringLiteral("email"), email}, {QStringLiteral("type"), QStringLiteral("registration")}})
                     .status,
            200);
        QCOMPARE(http.post(verifyPath, emailAndCode(email, http.outboxCode(email))).status, 200);
        // Success removes the row, hence -1, so the owner's next typo does not start from the
        // longest lock.
        QCOMPARE(throttleLocks(backend.databasePath(), QStringLiteral("code:") + purpose, email), -1);
    }

    // Default limits: a few typos cost nothing.
    void honestTyposStillLetTheOwnerIn()
    {
        BackendProcess backend;
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        registerOnly(http, email);
        const QString code = http.outboxCode(email);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(
                http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, wrongCodeFor(code))).status, 400);
        QCOMPARE(http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, code)).status, 200);

        QCOMPARE(http.post(QStringLiteral("/auth/recover"), {{QStringLiteral("email"), email}}).status, 200);
        const QString recovery = http.outboxCode(email);
        // Four wrong tries stay one below the five that the next test uses to burn a code, so the
        // right code must still work on the fifth.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(
                http.post(QStringLiteral("/auth/verify-recovery"), emailAndCode(email, wrongCodeFor(recovery))).status,
                400);
        // Recovery has to hand over a token as well as a 200, since that is what lets the owner in
        // without the password.
        const auto recovered = http.post(QStringLiteral("/auth/verify-recovery"), emailAndCode(email, recovery));
        QCOMPARE(recovered.status, 200);
        QVERIFY(recovered.body.value(QStringLiteral("access_token")).isString());
    }

    // A code burnt by wrong guesses does not let the next one out sooner,
    // and codes per hour are capped.
    void codesSentAreCountedPerAccountNotPerCode()
    {
        BackendProcess backend({QStringLiteral("--code-sends"), QStringLiteral("3/3600")});
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        registerOnly(http, email);
        const QString code = http.outboxCode(email);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(
                http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, wrongCodeFor(code))).status, 400);
        // Kept as one object because it is sent to both backends below.
        const QJsonObject resend {
            {QStringLiteral("email"), email}, {QStringLiteral("type"), QStringLiteral("registration")}};
        // One code out of three has been sent, so the hourly cap cannot be the reason here. A wait
        // of at most 60 seconds points to the interval between codes, which the burnt code did not
        // shorten.
        QVERIFY(toldToWait(http.post(QStringLiteral("/auth/resend-otp"), resend), 1, 60));

        // A second backend with its own accounts, so the same address can register again. With the
        // interval at 0, the hourly cap is left as the reason for a refusal.
        BackendProcess quick({QStringLiteral("--code-resend-interval"), QStringLiteral("0"),
            QStringLiteral("--code-sends"), QStringLiteral("3/3600")});
        JsonHttp local(quick.baseUrl());
        registerOnly(local, email); // the first of three
        QCOMPARE(local.post(QStringLiteral("/auth/resend-otp"), resend).status, 200);
        QCOMPARE(local.post(QStringLiteral("/auth/resend-otp"), resend).status, 200);
        const auto capped = local.post(QStringLiteral("/auth/resend-otp"), resend);
        // The wait runs from the first code, sent moments ago, so nearly the whole hour remains.
        // The lower bound leaves 100 seconds for a slow machine.
        QVERIFY2(toldToWait(capped, 3500, 3600), capped.raw.constData());
    }

    // Two people sign up with one address, each with a password of his own,
    // in either order: each is told what anybody is told, and each code
    // confirms only the password it was sent for. The owner's client names
    // his sign-up, so the other's code, though it lands in his mailbox, is
    // refused there; his own code, also after wrong guesses burnt it and a
    // resend replaced it, confirms his password and no other.
    void aSignUpIsNotTakenOver_data()
    {
        QTest::addColumn<bool>("attackerFirst");
        QTest::addColumn<bool>("burnTheCodeFirst");
        QTest::newRow("attacker first") << true << false;
        QTest::newRow("attacker second") << false << false;
        QTest::newRow("attacker first, code burnt") << true << true;
        QTest::newRow("attacker second, code burnt") << false << true;
    }

    void aSignUpIsNotTakenOver()
    {
        QFETCH(bool, attackerFirst);
        QFETCH(bool, burnTheCodeFirst);
        // Every registration mails a code: the attacker's best case.
        BackendProcess backend(
            {QStringLiteral("--code-resend-interval"), QStringLiteral("0"), QStringLiteral("--code-failures"),
                QStringLiteral("0/1"), QStringLiteral("--source-failures"), QStringLiteral("0/1")});
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        struct SignUp
        {
            JsonReply reply;
            QString code;
        };
        const auto signUp = [&](const QString &password) {
            SignUp made {http.post(QStringLiteral("/auth/register"), credentials(email, password)), {}};
            made.code = http.outboxCode(email);
            return made;
        };
        SignUp attacker;
        SignUp owner;
        if (attackerFirst) {
            attacker = signUp(QStringLiteral("attacker-pass"));
            owner = signUp(QStringLiteral("owner-pass"));
        } else {
            owner = signUp(QStringLiteral("owner-pass"));
            attacker = signUp(QStringLiteral("attacker-pass"));
        }
        QCOMPARE(owner.reply.status, 201);
        QCOMPARE(attacker.reply.status, 201);
        QVERIFY(owner.code != attacker.code);
        const QString ownerId = owner.reply.body.value(QStringLiteral("registration_id")).toString();
        const QString attackerId = attacker.reply.body.value(QStringLiteral("registration_id")).toString();
        QVERIFY(ownerId.size() >= 20);
        QCOMPARE(attackerId.size(), ownerId.size());
        QVERIFY(ownerId != attackerId);
        QJsonObject ownerBody = owner.reply.body;
        QJsonObject attackerBody = attacker.reply.body;
        ownerBody.remove(QStringLiteral("registration_id"));
        attackerBody.remove(QStringLiteral("registration_id"));
        QCOMPARE(attackerBody, ownerBody);

        const auto verify = [&](const QString &code) {
            QJsonObject body = emailAndCode(email, code);
            body.insert(QStringLiteral("registration_id"), ownerId);
            return http.post(QStringLiteral("/auth/verify-otp"), body).status;
        };
        QString ownersCode = owner.code;
        if (burnTheCodeFirst) {
            for (int i = 0; i < 5; ++i)
                QCOMPARE(verify(wrongCodeFor(ownersCode)), 400);
            QCOMPARE(verify(ownersCode), 400);
            QCOMPARE(
                http.post(QStringLiteral("/auth/resend-otp"),
                        {{QStringLiteral("email"), email}, {QStringLiteral("type"), QStringLiteral("registration")},
                            {QStringLiteral("registration_id"), ownerId}})
                    .status,
                200);
            ownersCode = http.outboxCode(email);
            QVERIFY(ownersCode != attacker.code);
        }
        // The other's code, typed into the owner's client, is refused.
        QCOMPARE(verify(attacker.code), 400);
        QCOMPARE(verify(ownersCode), 200);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("attacker-pass"))).status, 401);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("owner-pass"))).status, 200);
        // Confirming took the other sign-up away with its code.
        QCOMPARE(http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, attacker.code)).status, 400);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("owner-pass"))).status, 200);
    }

    // A client that names no sign-up: the code itself tells which one it
    // confirms, never the first or the newest password of the address.
    void anOlderClientsCodeConfirmsOnlyItsOwnPassword_data()
    {
        QTest::addColumn<int>("confirmed");
        QTest::newRow("the first sign-up's code") << 0;
        QTest::newRow("a middle sign-up's code") << 1;
        QTest::newRow("the newest sign-up's code") << 2;
    }

    void anOlderClientsCodeConfirmsOnlyItsOwnPassword()
    {
        QFETCH(int, confirmed);
        BackendProcess backend({QStringLiteral("--code-resend-interval"), QStringLiteral("0")});
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        const QStringList passwords {
            QStringLiteral("first-pass"), QStringLiteral("second-pass"), QStringLiteral("third-pass")};
        QStringList codes;
        for (const QString &password : passwords) {
            QCOMPARE(http.post(QStringLiteral("/auth/register"), credentials(email, password)).status, 201);
            codes << http.outboxCode(email);
        }
        QCOMPARE(QSet<QString>(codes.cbegin(), codes.cend()).size(), codes.size());
        QCOMPARE(http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, codes.at(confirmed))).status, 200);
        for (int i = 0; i < passwords.size(); ++i)
            QCOMPARE(http.post(QStringLiteral("/auth/login"), credentials(email, passwords.at(i))).status,
                i == confirmed ? 200 : 401);
    }

    // A resend mails a fresh code for the sign-up it names. Without a name,
    // only for the one sign-up of the address from the same source: with two
    // from there, one may be somebody else's, and nothing is mailed. A name
    // that is not a sign-up of the address gets nothing; all answered alike.
    void resendMailsOnlyTheSignUpItNames()
    {
        BackendProcess backend({QStringLiteral("--code-resend-interval"), QStringLiteral("0"),
            QStringLiteral("--code-sends"), QStringLiteral("0/1")});
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        const QString other = uniqueEmail();
        const auto first
            = http.post(QStringLiteral("/auth/register"), credentials(email, QStringLiteral("first-pass")));
        QCOMPARE(
            http.post(QStringLiteral("/auth/register"), credentials(email, QStringLiteral("second-pass"))).status, 201);
        const auto elsewhere
            = http.post(QStringLiteral("/auth/register"), credentials(other, QStringLiteral("other-pass")));
        const auto outboxSize = [&](const QString &address) {
            return http.get(QStringLiteral("/dev/outbox?address=") + address)
                .body.value(QStringLiteral("data"))
                .toArray()
                .size();
        };
        const auto resend = [&](const QString &address, const QJsonValue &id) {
            QJsonObject body {
                {QStringLiteral("email"), address}, {QStringLiteral("type"), QStringLiteral("registration")}};
            if (!id.isUndefined())
                body.insert(QStringLiteral("registration_id"), id);
            return http.post(QStringLiteral("/auth/resend-otp"), body);
        };
        const QJsonValue firstId = first.body.value(QStringLiteral("registration_id"));
        const QByteArray sent = resend(email, firstId).raw;
        QCOMPARE(outboxSize(email), 3);
        // Another address's sign-up, no sign-up at all, or no name with two
        // sign-ups from here: nothing is mailed.
        QCOMPARE(resend(email, elsewhere.body.value(QStringLiteral("registration_id"))).raw, sent);
        QCOMPARE(resend(email, QStringLiteral("not-a-sign-up")).raw, sent);
        QCOMPARE(resend(email, QJsonValue::Undefined).raw, sent);
        QCOMPARE(outboxSize(email), 3);
        // The fresh code is the named sign-up's, and confirms it only.
        QJsonObject named = emailAndCode(email, http.outboxCode(email));
        named.insert(QStringLiteral("registration_id"), firstId);
        QCOMPARE(http.post(QStringLiteral("/auth/verify-otp"), named).status, 200);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("first-pass"))).status, 200);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("second-pass"))).status, 401);

        // Without a name, the one sign-up from here.
        QCOMPARE(resend(other, QJsonValue::Undefined).raw, sent);
        QCOMPARE(outboxSize(other), 2);
        QCOMPARE(
            http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(other, http.outboxCode(other))).status, 200);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(other, QStringLiteral("other-pass"))).status, 200);
    }

    // A backend upgraded while sign-ups are under way keeps them: the code
    // mailed before still confirms the password it was sent for. An account
    // never confirmed whose code is gone is let go, and its address is free.
    void signUpsUnderWayOutliveTheUpgrade()
    {
        BackendProcess backend;
        JsonHttp http(backend.baseUrl());
        const QString donor = uniqueEmail();
        registerAndVerify(http, donor); // a real hash of "s3cret-pass"
        backend.stop();
        const QString pending = uniqueEmail();
        const QString abandoned = uniqueEmail();
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(backend.databasePath());
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("SELECT password_hash FROM users WHERE email = '%1'").arg(donor)));
            QVERIFY(query.next());
            const QString hash = query.value(0).toString();
            query.finish();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // The schema as it was: the sign-up's account row, its code by
            // address and purpose.
            QVERIFY(query.exec(QStringLiteral("DROP TABLE registrations")));
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = 3")));
            for (const QString &address : {pending, abandoned}) {
                query.prepare(QStringLiteral("INSERT INTO users (email, name, password_hash, verified, access_token, "
                                             "created_at) VALUES (?, 'someone', ?, 0, ?, ?)"));
                query.addBindValue(address);
                query.addBindValue(hash);
                query.addBindValue(QStringLiteral("VESK-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(12)));
                query.addBindValue(now.toString(Qt::ISODateWithMs));
                QVERIFY(query.exec());
            }
            query.prepare(QStringLiteral("INSERT INTO one_time_codes (address, purpose, code_hash, sent_at, "
                                         "expires_at) VALUES (?, 'registration', ?, ?, ?)"));
            query.addBindValue(pending);
            query.addBindValue(QString::fromLatin1(
                QCryptographicHash::hash((pending + QStringLiteral(":4321")).toUtf8(), QCryptographicHash::Sha256)
                    .toHex()));
            query.addBindValue(now.toString(Qt::ISODateWithMs));
            query.addBindValue(now.addSecs(600).toString(Qt::ISODateWithMs));
            QVERIFY(query.exec());
        }
        QSqlDatabase::removeDatabase(name);
        backend.start();
        JsonHttp again(backend.baseUrl());
        QCOMPARE(
            again.post(QStringLiteral("/auth/verify-otp"), emailAndCode(pending, QStringLiteral("4321"))).status, 200);
        QCOMPARE(
            again.post(QStringLiteral("/auth/login"), credentials(pending, QStringLiteral("s3cret-pass"))).status, 200);
        QCOMPARE(
            again.post(QStringLiteral("/auth/login"), credentials(abandoned, QStringLiteral("s3cret-pass"))).status,
            401);
        QCOMPARE(
            again.post(QStringLiteral("/auth/register"), credentials(abandoned, QStringLiteral("new-pass-1"))).status,
            201);
    }

    // One address holds a few sign-ups at once, not a flood: past the cap a
    // sign-up is answered alike but recorded and mailed nothing, and cannot
    // be confirmed; those already under way go on.
    void pendingSignUpsPerAddressAreCapped()
    {
        BackendProcess backend(
            {QStringLiteral("--code-resend-interval"), QStringLiteral("0"), QStringLiteral("--code-sends"),
                QStringLiteral("0/1"), QStringLiteral("--pending-signups"), QStringLiteral("3")});
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        QList<JsonReply> replies;
        for (int i = 0; i < 5; ++i)
            replies << http.post(
                QStringLiteral("/auth/register"), credentials(email, QStringLiteral("pass-number-%1").arg(i)));
        const auto withoutId = [](QJsonObject body) {
            body.remove(QStringLiteral("registration_id"));
            return body;
        };
        for (const JsonReply &reply : std::as_const(replies)) {
            QCOMPARE(reply.status, 201);
            QCOMPARE(withoutId(reply.body), withoutId(replies.first().body));
            QVERIFY(reply.body.value(QStringLiteral("registration_id")).toString().size() >= 20);
        }
        const QJsonArray mailed
            = http.get(QStringLiteral("/dev/outbox?address=") + email).body.value(QStringLiteral("data")).toArray();
        QCOMPARE(mailed.size(), 3);
        const QJsonValue overflow = replies.last().body.value(QStringLiteral("registration_id"));
        QCOMPARE(http.post(QStringLiteral("/auth/resend-otp"),
                         {{QStringLiteral("email"), email}, {QStringLiteral("type"), QStringLiteral("registration")},
                             {QStringLiteral("registration_id"), overflow}})
                     .status,
            200);
        QCOMPARE(http.get(QStringLiteral("/dev/outbox?address=") + email)
                     .body.value(QStringLiteral("data"))
                     .toArray()
                     .size(),
            3);
        for (const QJsonValue &sent : mailed) {
            QJsonObject body = emailAndCode(email, sent.toObject().value(QStringLiteral("code")).toString());
            body.insert(QStringLiteral("registration_id"), overflow);
            QCOMPARE(http.post(QStringLiteral("/auth/verify-otp"), body).status, 400);
        }
        // The oldest code (last in the outbox) still confirms its own sign-up.
        QCOMPARE(http.post(QStringLiteral("/auth/verify-otp"),
                         emailAndCode(email, mailed.last().toObject().value(QStringLiteral("code")).toString()))
                     .status,
            200);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("pass-number-0"))).status, 200);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("pass-number-4"))).status, 401);
        // Confirmed now: the sign-up screen is told so.
        QCOMPARE(
            http.post(QStringLiteral("/auth/register"), credentials(email, QStringLiteral("pass-number-5"))).status,
            409);
    }

    // Once the first sign-up's code has expired unconfirmed, registering
    // again starts afresh with the new password.
    void anExpiredSignUpStartsAfresh()
    {
        BackendProcess backend({QStringLiteral("--code-resend-interval"), QStringLiteral("0"),
            QStringLiteral("--code-lifetime"), QStringLiteral("1")});
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        QCOMPARE(
            http.post(QStringLiteral("/auth/register"), credentials(email, QStringLiteral("first-pass"))).status, 201);
        QTest::qWait(1200);
        QCOMPARE(
            http.post(QStringLiteral("/auth/register"), credentials(email, QStringLiteral("second-pass"))).status, 201);
        QCOMPARE(
            http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, http.outboxCode(email))).status, 200);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("first-pass"))).status, 401);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("second-pass"))).status, 200);
    }

    // A resend answers the same for an address nobody signs up with, for a
    // sign-up under way and for a confirmed account; only the sign-up under
    // way gets a code.
    void resendDoesNotTellWhoIsSigningUp()
    {
        BackendProcess backend({QStringLiteral("--code-resend-interval"), QStringLiteral("0")});
        JsonHttp http(backend.baseUrl());
        const QString pending = uniqueEmail();
        const QString confirmed = uniqueEmail();
        const QString unknown = uniqueEmail();
        registerOnly(http, pending);
        registerAndVerify(http, confirmed);
        const auto outboxSize = [&](const QString &address) {
            return http.get(QStringLiteral("/dev/outbox?address=") + address)
                .body.value(QStringLiteral("data"))
                .toArray()
                .size();
        };
        const qsizetype confirmedCodes = outboxSize(confirmed);
        QList<QByteArray> answers;
        for (const QString &address : {pending, confirmed, unknown}) {
            const auto reply = http.post(QStringLiteral("/auth/resend-otp"),
                {{QStringLiteral("email"), address}, {QStringLiteral("type"), QStringLiteral("registration")}});
            QCOMPARE(reply.status, 200);
            answers << reply.raw;
        }
        QCOMPARE(answers.at(1), answers.at(0));
        QCOMPARE(answers.at(2), answers.at(0));
        QCOMPARE(outboxSize(pending), 2);
        QCOMPARE(outboxSize(confirmed), confirmedCodes);
        QCOMPARE(outboxSize(unknown), 0);
    }

    // One source address cannot have codes mailed to any number of people:
    // sign-up, resend and recovery share its budget, and a refused sign-up
    // creates nothing.
    void codesSentFromOneSourceAreCapped()
    {
        BackendProcess backend({QStringLiteral("--code-resend-interval"), QStringLiteral("0"),
            QStringLiteral("--source-code-sends"), QStringLiteral("4/3600")});
        JsonHttp http(backend.baseUrl());
        const QString pending = uniqueEmail();
        const QString confirmed = uniqueEmail();
        registerOnly(http, pending); // 1
        registerAndVerify(http, confirmed); // 2
        QCOMPARE(http.post(QStringLiteral("/auth/resend-otp"),
                         {{QStringLiteral("email"), pending}, {QStringLiteral("type"), QStringLiteral("registration")}})
                     .status,
            200); // 3
        QCOMPARE(http.post(QStringLiteral("/auth/recover"), {{QStringLiteral("email"), confirmed}}).status, 200); // 4

        const QString late = uniqueEmail();
        const auto refused
            = http.post(QStringLiteral("/auth/register"), credentials(late, QStringLiteral("s3cret-pass")));
        QVERIFY2(toldToWait(refused, 3500, 3600), refused.raw.constData());
        QVERIFY(toldToWait(
            http.post(QStringLiteral("/auth/resend-otp"),
                {{QStringLiteral("email"), pending}, {QStringLiteral("type"), QStringLiteral("registration")}}),
            3500, 3600));
        QVERIFY(
            toldToWait(http.post(QStringLiteral("/auth/recover"), {{QStringLiteral("email"), confirmed}}), 3500, 3600));
        QCOMPARE(http.get(QStringLiteral("/dev/outbox?address=") + late).body.value(QStringLiteral("data")).toArray(),
            QJsonArray {});
        // Nothing was created for it: a sign-in is refused as for anybody.
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(late, QStringLiteral("s3cret-pass"))).status, 401);

        // The budget is the source's: the same accounts from a backend with
        // the limit lifted (as tests and benches do) go on.
        BackendProcess lifted({QStringLiteral("--code-resend-interval"), QStringLiteral("0"),
            QStringLiteral("--source-code-sends"), QStringLiteral("0/1")});
        JsonHttp open(lifted.baseUrl());
        for (int i = 0; i < 40; ++i)
            registerOnly(open, uniqueEmail());
    }

    void limitsSurviveARestart()
    {
        BackendProcess backend({QStringLiteral("--code-failures"), QStringLiteral("3/3600/600/3600")});
        JsonHttp http(backend.baseUrl());
        const QString email = uniqueEmail();
        registerOnly(http, email);
        const QString code = http.outboxCode(email);
        // All three wrong codes still get a 400; the lock they earn shows on the next request.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(
                http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, wrongCodeFor(code))).status, 400);
        // The right code is sent on purpose: without a lock it would be accepted, so a 429 can
        // only come from the limit. Ten seconds are allowed for the steps since the lock began.
        QVERIFY(toldToWait(http.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, code)), 590, 600));

        backend.restart();
        // The address is asked for again, so the test does not depend on the restarted process
        // keeping the old one.
        JsonHttp again(backend.baseUrl());
        // A lock forgotten in the restart would let this right code through with a 200. The lower
        // bound drops to 580 to leave time for the restart.
        QVERIFY(toldToWait(again.post(QStringLiteral("/auth/verify-otp"), emailAndCode(email, code)), 580, 600));
        // The resend interval is not reset by a restart either.
        QVERIFY(toldToWait(
            again.post(QStringLiteral("/auth/resend-otp"),
                {{QStringLiteral("email"), email}, {QStringLiteral("type"), QStringLiteral("registration")}}),
            1, 60));
    }

    // Wrong passwords lock the address given, known or not, and one source
    // address as a whole.
    void passwordGuessingIsToldToWait()
    {
        BackendProcess backend({QStringLiteral("--login-failures"), QStringLiteral("3/3600/60/600"),
            QStringLiteral("--source-failures"), QStringLiteral("8/3600")});
        JsonHttp http(backend.baseUrl());
        const QString known = uniqueEmail();
        registerAndVerify(http, known);
        // Both addresses must give the same answers, 401 three times and then 429. A difference
        // would tell a caller which of them has an account.
        for (const QString &email : {known, uniqueEmail()}) {
            for (int i = 0; i < 3; ++i)
                QCOMPARE(
                    http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("guess-123"))).status,
                    401);
            QVERIFY(toldToWait(
                http.post(QStringLiteral("/auth/login"), credentials(email, QStringLiteral("s3cret-pass"))), 1, 60));
        }
        // Six failures from here so far; two more for a third address, then
        // this source address is refused whatever the account.
        const QString other = uniqueEmail();
        registerAndVerify(http, other);
        // The count for the source stands at 3 + 3 = 6, because the two sign-ins refused above do
        // not add to it. Had they counted, it would be 8 already and the first guess here would
        // get a 429 instead of a 401.
        for (int i = 0; i < 2; ++i)
            QCOMPARE(
                http.post(QStringLiteral("/auth/login"), credentials(other, QStringLiteral("guess-123"))).status, 401);
        // This account has two failures, below its own limit of three, so the refusal of the right
        // password comes from the source limit.
        QVERIFY(toldToWait(
            http.post(QStringLiteral("/auth/login"), credentials(other, QStringLiteral("s3cret-pass"))), 1, 3600));
    }

    // 20 clients send wrong passwords as fast as they are answered; GET /plans
    // meanwhile is answered without waiting for their hashes.
    void signInFloodDoesNotDelayOthers()
    {
        BackendProcess backend(kNoSignInLimits);
        const QString base = backend.baseUrl();
        const QByteArray wrong = QJsonDocument(credentials(QStringLiteral("demo@veskvpn.test"), QStringLiteral("nope")))
                                     .toJson(QJsonDocument::Compact);
        constexpr int kClients = 20;
        constexpr int kPerClient = 6;
        // One manager for each client, because a single QNetworkAccessManager opens just a few
        // connections to a host at a time and would hold the rest back inside the test.
        std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
        int inFlight = 0, unauthorised = 0, other = 0;
        // A std::function, so that the lambda can call itself through its captured reference. Each
        // client has one request under way and sends the next when the answer arrives; "left"
        // counts down and ends the chain at 0.
        std::function<void(QNetworkAccessManager *, int)> send = [&](QNetworkAccessManager *client, int left) {
            if (left == 0)
                return;
            QNetworkRequest request(QUrl(base + QStringLiteral("/auth/login")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            QNetworkReply *reply = client->post(request, wrong);
            ++inFlight;
            // The parameters are captured by value, since this runs after send has returned. The
            // count drops and rises again within one callback, so the loop below sees 0 only when
            // all chains have ended. A reply without an HTTP status reads as 0 and counts as
            // other.
            QObject::connect(reply, &QNetworkReply::finished, client, [&, reply, client, left] {
                --inFlight;
                (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 401 ? unauthorised : other)++;
                // The reply is still emitting its signal here, so it must not be deleted directly.
                reply->deleteLater();
                send(client, left - 1);
            });
        };
        for (int i = 0; i < kClients; ++i) {
            clients.push_back(std::make_unique<QNetworkAccessManager>());
            send(clients.back().get(), kPerClient);
        }

        // A manager of its own, so the probe does not queue behind sign-ins in the test process.
        QNetworkAccessManager probe;
        QList<double> latencies;
        QDeadlineTimer deadline(90000);
        while (inFlight > 0 && !deadline.hasExpired()) {
            QElapsedTimer timer;
            timer.start();
            std::unique_ptr<QNetworkReply> reply(probe.get(QNetworkRequest(QUrl(base + QStringLiteral("/plans")))));
            QEventLoop loop;
            QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // Ends the wait if no answer comes; the isFinished check then tells a timeout from a
            // reply. The flood's callbacks also run inside this event loop, so the load goes on
            // while the probe waits.
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            loop.exec();
            QVERIFY(reply->isFinished());
            QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            // A probe that finishes after the last sign-in met an idle backend and would pull the
            // median down, so it is left out.
            if (inFlight > 0)
                latencies << timer.nsecsElapsed() / 1e6;
            QTest::qWait(20);
        }
        QVERIFY2(!deadline.hasExpired(), "the flood did not end within 90 s");
        // A 429 here would mean a limit or a full queue cut the flood short, and the latencies
        // would then prove little.
        QCOMPARE(other, 0);
        QCOMPARE(unauthorised, kClients * kPerClient);
        // Fewer than five samples would leave the median to chance.
        QVERIFY2(latencies.size() >= 5, qPrintable(QString::number(latencies.size())));
        const double middle = median(latencies);
        qInfo("GET /plans under the flood: median %.1f ms over %lld requests", middle,
            static_cast<long long>(latencies.size()));
        QVERIFY2(middle < 100, qPrintable(QString::number(middle)));
    }

    // 200 wrong passwords at once: each attempt takes its place in the budget
    // before its hash, so no more of them are hashed than the budget holds,
    // the rest are told to wait, and the right password after them is too.
    void parallelGuessesGetNoMoreTriesThanTheBudget_data()
    {
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<bool>("oneAccount");
        QTest::newRow("per account") << QStringList {QStringLiteral("--login-failures"),
            QStringLiteral("10/900/60/3600"), QStringLiteral("--source-failures"), QStringLiteral("0/1")}
                                     << true;
        QTest::newRow("per source address") << QStringList {QStringLiteral("--login-failures"), QStringLiteral("0/1"),
            QStringLiteral("--source-failures"), QStringLiteral("10/3600")}
                                            << false;
    }

    void parallelGuessesGetNoMoreTriesThanTheBudget()
    {
        QFETCH(QStringList, limits);
        QFETCH(bool, oneAccount);
        BackendProcess backend(kRoomForAFlood + limits);
        JsonHttp http(backend.baseUrl());
        const QString victim = uniqueEmail();
        registerAndVerify(http, victim);
        QList<QByteArray> guesses;
        for (int i = 0; i < 200; ++i)
            guesses << compact(credentials(oneAccount ? victim : uniqueEmail(), QStringLiteral("guess-%1").arg(i)));
        const QList<int> statuses = postAllAtOnce(backend.baseUrl(), QStringLiteral("/auth/login"), guesses);
        QCOMPARE(statuses.count(401), 10);
        QCOMPARE(statuses.count(429), 190);
        const auto right = http.post(QStringLiteral("/auth/login"), credentials(victim, QStringLiteral("s3cret-pass")));
        QVERIFY2(toldToWait(right, 1, 3600), right.raw.constData());
    }

    // Under the budget, parallel sign-ins all go through: a place taken is
    // given back when the hash has told.
    void parallelSignInsWithinTheBudgetAllPass()
    {
        BackendProcess backend(kRoomForAFlood
            + QStringList {QStringLiteral("--login-failures"), QStringLiteral("10/900/60/3600"),
                QStringLiteral("--source-failures"), QStringLiteral("10/3600")});
        JsonHttp http(backend.baseUrl());
        const QString owner = uniqueEmail();
        registerAndVerify(http, owner);
        for (int round = 0; round < 3; ++round) {
            const QList<int> statuses = postAllAtOnce(backend.baseUrl(), QStringLiteral("/auth/login"),
                QList<QByteArray>(8, compact(credentials(owner, QStringLiteral("s3cret-pass")))));
            QCOMPARE(statuses, QList<int>(8, 200));
        }
        // Nine failures, each given back its place, leave room for one more.
        for (int i = 0; i < 9; ++i)
            QCOMPARE(http.post(QStringLiteral("/auth/login"), credentials(owner, QStringLiteral("nope"))).status, 401);
        QCOMPARE(
            http.post(QStringLiteral("/auth/login"), credentials(owner, QStringLiteral("s3cret-pass"))).status, 200);
    }

    // Hashes beyond the queue are refused at once instead of waiting.
    void hashQueueIsBounded()
    {
        BackendProcess backend(kNoSignInLimits + QStringList {QStringLiteral("--hash-queue"), QStringLiteral("2")});
        const QByteArray wrong
            = QJsonDocument(credentials(uniqueEmail(), QStringLiteral("nope"))).toJson(QJsonDocument::Compact);
        std::vector<std::unique_ptr<QNetworkAccessManager>> clients;
        // The managers own these replies, so the pointers hold as long as the clients list does.
        QList<QNetworkReply *> replies;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<QNetworkAccessManager>());
            QNetworkRequest request(QUrl(backend.baseUrl() + QStringLiteral("/auth/login")));
            request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
            replies << clients.back()->post(request, wrong);
        }
        // Processes events while it polls; the requests posted above need that to make progress.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(replies.cbegin(), replies.cend(), [](QNetworkReply *r) { return r->isFinished(); }), 30000);
        // The names are easy to swap: "refused" counts 401, a password that was checked, and
        // "busy" counts 429, a sign-in turned away unchecked.
        int refused = 0, busy = 0;
        for (QNetworkReply *reply : replies) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status == 429) {
                ++busy;
                const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
                // A full queue is no lock, so the wait is a flat second.
                QCOMPARE(body.value(QStringLiteral("retry_after")).toInt(), 1);
            } else {
                QCOMPARE(status, 401);
                ++refused;
            }
        }
        // How the twenty split depends on timing, so just the least of each is fixed. Any status
        // besides 401 and 429 has already failed above.
        QVERIFY(refused >= 2);
        QVERIFY(busy >= 1);
    }

    // A failed sign-in takes about as long for an unknown address as for a
    // known one: the answer's time does not tell which accounts exist.
    void unknownAccountsTakeAsLongAsKnownOnes()
    {
        BackendProcess backend(kNoSignInLimits);
        JsonHttp http(backend.baseUrl());
        const QString known = uniqueEmail();
        registerAndVerify(http, known);
        QList<double> knownTimes, unknownTimes;
        // Known and unknown take turns, so a change in the machine's load touches both lists
        // alike. Nine samples give a true middle value.
        for (int i = 0; i < 9; ++i) {
            for (const bool isKnown : {true, false}) {
                QElapsedTimer timer;
                timer.start();
                const auto reply = http.post(QStringLiteral("/auth/login"),
                    credentials(isKnown ? known : uniqueEmail(), QStringLiteral("wrong-pass")));
                (isKnown ? knownTimes : unknownTimes) << timer.nsecsElapsed() / 1e6;
                QCOMPARE(reply.status, 401);
            }
        }
        const double knownMedian = median(knownTimes);
        const double unknownMedian = median(unknownTimes);
        qInfo("failed sign-in: known %.1f ms, unknown %.1f ms (medians)", knownMedian, unknownMedian);
        // Within a factor of two either way: if known addresses take 80 ms, unknown ones must take
        // between 40 and 160. An answer given without hashing would fall far below half.
        QVERIFY2(unknownMedian > 0.5 * knownMedian && unknownMedian < 2 * knownMedian,
            qPrintable(QStringLiteral("%1 vs %2").arg(unknownMedian).arg(knownMedian)));
    }
};

// Provides main with a QCoreApplication, which the network calls need for their events and which
// runs without a display. The .moc include below is needed because the Q_OBJECT class is defined
// in a .cpp file.
QTEST_GUILESS_MAIN(TestBackendAttacks)
#include "tst_backend_attacks.moc"

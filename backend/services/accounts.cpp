#include "accounts.h"

#include "crypto/crypto.h"
#include "services/plans.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vesk::backend {

namespace {

// Applied when a token is looked up, not when it is issued, so changing it also moves the end of
// tokens already handed out.
constexpr int kBearerLifetimeDays = 180;

QDateTime utcNow()
{
    return QDateTime::currentDateTimeUtc();
}

// Times are stored as UTC text with milliseconds and read back with the same Qt::ISODateWithMs
// format. Change one side and the expiry comparisons in this code no longer hold.
QString iso(const QDateTime &time)
{
    return time.toString(Qt::ISODateWithMs);
}

// Registration stores this form and the look-ups by email use it too, so capitals or stray spaces
// in the input still lead to the same account and the same throttle counter.
QString normalisedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

void requireEmailShape(const QString &email)
{
    // Static, so the pattern is compiled once. It asks for one @, no whitespace and a dot inside
    // the domain part; a domain without a dot is refused. The length test stands first and spares
    // the pattern overlong input.
    static const QRegularExpression shape(QStringLiteral(R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)"));
    if (email.size() > 254 || !shape.match(email).hasMatch())
        throw HttpError(400, QStringLiteral("Please enter a valid email address"));
}

// A database NULL becomes JSON null rather than an empty string, so a client can tell "not set"
// from "set but empty".
QJsonValue textOrNull(const QVariant &value)
{
    return value.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(value.toString());
}

// One answer for an unknown account, a missing or expired code and a wrong code, so the caller
// cannot tell which of them applied.
HttpError invalidCode()
{
    return HttpError(400, QStringLiteral("Invalid or expired verification code"));
}

// What the throttle counts, per account (and purpose) or per source address.
const QString kLoginFailures = QStringLiteral("login");
const QString kSourceFailures = QStringLiteral("source-failures");
const QString kSourceHashes = QStringLiteral("source-hashes");
const QString kSourceCodes = QStringLiteral("source-codes");
const QString kRegistration = QStringLiteral("registration");

// Gives each purpose its own counter: "code:registration" and "code:recovery" lock independently
// for the same address.
QString codeFailures(const QString &purpose)
{
    return QStringLiteral("code:") + purpose;
}

QString tooManyFromHere()
{
    return QStringLiteral("Too many attempts from your network. Please try again later.");
}

QString tooManyCodesFromHere()
{
    return QStringLiteral("Too many codes were requested from your network. Please try again later.");
}

} // namespace

Accounts::Accounts(Database &db, Tunnels &tunnels, Outbox &outbox, const BackendOptions &options)
    : m_db(db), m_tunnels(tunnels), m_outbox(outbox), m_options(options), m_throttle(db)
{
    m_dummyHash = Crypto::hashPassword(Crypto::randomToken());
    m_hashPool.setMaxThreadCount(
        m_options.hashThreads > 0 ? m_options.hashThreads : std::clamp(QThread::idealThreadCount(), 1, 4));
    pruneExpired();
    QObject::connect(&m_pruneTimer, &QTimer::timeout, &m_context, [this] { pruneExpired(); });
    m_pruneTimer.start(std::chrono::minutes(10));
}

void Accounts::pruneExpired()
{
    m_throttle.prune();
    m_db.exec(QStringLiteral("DELETE FROM registrations WHERE expires_at <= ?"), {iso(utcNow())});
}

void Accounts::reserveHash()
{
    // Beyond this many waiting hashes an honest sign-in would wait too long
    // anyway: refuse at once rather than queue without bound.
    if (m_pendingHashes.load() >= m_options.maxPendingHashes)
        throw HttpError(429, QStringLiteral("The service is busy. Please try again in a moment."),
            {{QStringLiteral("retry_after"), 1}});
    // The count covers running hashes as well as waiting ones. Workers only lower it, so a place
    // freed after the check above does no harm. Once taken, the place is given back by HashDone
    // alone: start the hash straight after this call, because a throw in between would lose the
    // place for good.
    ++m_pendingHashes;
}

// Raises two counters for one failure: the subject's own and the source's. A later success clears
// just the subject's, so one good sign-in does not wipe out what a source did to other accounts.
void Accounts::countFailure(
    const QString &kind, const QString &subject, const ThrottleRule &rule, const QString &source)
{
    m_throttle.count(kind, subject, rule);
    m_throttle.count(kSourceFailures, source, m_options.sourceFailures);
}

// No end date means the plan does not run out. The end moment itself already counts as expired.
bool Accounts::planExpired(const QSqlRecord &user)
{
    const QVariant expires = user.value(QStringLiteral("plan_expires_at"));
    return !expires.isNull() && QDateTime::fromString(expires.toString(), Qt::ISODateWithMs) <= utcNow();
}

// The stored tier stays "premium" after the end date, so the tier alone is not enough: both tests
// have to hold.
bool Accounts::hasPremium(const QSqlRecord &user)
{
    return Plans::isPremium(user.value(QStringLiteral("plan")).toString()) && !planExpired(user);
}

// ----- one-time codes -----

void Accounts::countCode(const QString &address, const QString &purpose, const QString &source)
{
    // Counted per account and purpose, not on the code row: a code burnt by
    // wrong guesses does not let the next one out any sooner.
    const ThrottleRule interval {1, m_options.codeResendSeconds, 0, 0};
    const QString intervalKind = QStringLiteral("code-interval:") + purpose;
    const QString sendsKind = QStringLiteral("code-sends:") + purpose;
    m_throttle.check(intervalKind, address, interval, QStringLiteral("Please wait before requesting another code"));
    m_throttle.check(sendsKind, address, m_options.codeSends,
        QStringLiteral("Too many codes were requested. Please wait before requesting another code"));
    m_throttle.check(kSourceCodes, source, m_options.sourceCodeSends, tooManyCodesFromHere());
    m_throttle.count(intervalKind, address, interval);
    m_throttle.count(sendsKind, address, m_options.codeSends);
    m_throttle.count(kSourceCodes, source, m_options.sourceCodeSends);
}

void Accounts::sendCode(const QString &address, const QString &purpose, const QString &source)
{
    countCode(address, purpose, source);
    const QString code = Crypto::randomDigits(4);
    m_db.exec(QStringLiteral("DELETE FROM one_time_codes WHERE address = ? AND purpose = ?"), {address, purpose});
    m_db.exec(QStringLiteral("INSERT INTO one_time_codes (address, purpose, code_hash, sent_at, expires_at) "
                             "VALUES (?, ?, ?, ?, ?)"),
        {address, purpose, Crypto::sha256Hex(address + u':' + code), iso(utcNow()),
            iso(utcNow().addSecs(m_options.codeLifetimeSeconds))});
    m_outbox.send(address, purpose, code);
}

void Accounts::sendRegistrationCode(const QString &address, qint64 registration)
{
    // A client that does not say which sign-up it confirms is told apart by
    // the code alone: it differs from the code of every other sign-up of the
    // address still alive, burnt or not, so it can never confirm a password
    // that somebody else chose.
    const QString now = iso(utcNow());
    QString code;
    QString codeHash;
    do {
        code = Crypto::randomDigits(4);
        codeHash = Crypto::sha256Hex(address + u':' + code);
    } while (m_db.one(QStringLiteral("SELECT 1 FROM registrations WHERE address = ? AND code_hash = ? "
                                     "AND expires_at > ? AND id <> ?"),
        {address, codeHash, now, registration}));
    // A fresh code makes fresh tries and lives its own lifetime; the sign-up
    // lives as long as its code.
    m_db.exec(
        QStringLiteral("UPDATE registrations SET code_hash = ?, failed_attempts = 0, expires_at = ? WHERE id = ?"),
        {codeHash, iso(utcNow().addSecs(m_options.codeLifetimeSeconds)), registration});
    m_outbox.send(address, kRegistration, code);
}

void Accounts::checkCode(const QString &address, const QString &purpose, const QString &code, const QString &source)
{
    const QString kind = codeFailures(purpose);
    m_throttle.check(
        kind, address, m_options.codeFailures, QStringLiteral("Too many wrong codes. Please wait before trying again"));
    m_throttle.check(kSourceFailures, source, m_options.sourceFailures, tooManyFromHere());
    const auto row = m_db.one(QStringLiteral("SELECT id, code_hash, expires_at, failed_attempts FROM one_time_codes "
                                             "WHERE address = ? AND purpose = ? ORDER BY id DESC LIMIT 1"),
        {address, purpose});
    if (!row || QDateTime::fromString(row->value(2).toString(), Qt::ISODateWithMs) <= utcNow())
        throw invalidCode();
    const bool burnt = row->value(3).toInt() >= m_options.codeMaxFailedAttempts;
    if (burnt || !Crypto::equal(row->value(1).toString(), Crypto::sha256Hex(address + u':' + code.trimmed()))) {
        // Four digits are guessable: a few wrong tries burn the code, and the
        // account's count across codes locks it for longer and longer.
        if (!burnt)
            m_db.exec(QStringLiteral("UPDATE one_time_codes SET failed_attempts = failed_attempts + 1 WHERE id = ?"),
                {row->value(0)});
        countFailure(kind, address, m_options.codeFailures, source);
        throw invalidCode();
    }
    m_db.exec(QStringLiteral("DELETE FROM one_time_codes WHERE id = ?"), {row->value(0)});
    m_throttle.clear(kind, address);
}

// ----- lookups -----

std::optional<QSqlRecord> Accounts::userByEmail(const QString &email)
{
    // Expects an address that has been through normalisedEmail, as its callers here ensure.
    return m_db.one(QStringLiteral("SELECT * FROM users WHERE email = ?"), {email});
}

// For ids that should exist: a missing row is reported as an invalid token instead of being
// returned as empty.
QSqlRecord Accounts::userById(qint64 id)
{
    const auto user = m_db.one(QStringLiteral("SELECT * FROM users WHERE id = ?"), {id});
    if (!user)
        throw HttpError(401, QStringLiteral("Invalid or expired token"));
    return *user;
}

QSqlRecord Accounts::userByAccessToken(const QJsonObject &body)
{
    // Trimmed and upper-cased first, so a token typed in small letters or pasted with spaces still
    // matches.
    const QString token = field::requireText(body, QStringLiteral("token")).trimmed().toUpper();
    const auto user = m_db.one(QStringLiteral("SELECT * FROM users WHERE access_token = ?"), {token});
    if (!user)
        throw HttpError(401, QStringLiteral("Invalid or expired token"));
    return *user;
}

// No token, an unknown token, an expired one and a deleted user all come back as nullopt; nothing
// is thrown for them. The table holds hashes, so the incoming token is hashed before the look-up.
std::optional<QSqlRecord> Accounts::optionalUser(const ApiRequest &request)
{
    const QString token = request.bearerToken();
    if (token.isEmpty())
        return std::nullopt;
    const auto row = m_db.one(QStringLiteral("SELECT user_id, created_at FROM bearer_tokens WHERE token_hash = ?"),
        {Crypto::sha256Hex(token)});
    // The age is worked out from created_at: a token is good until 180 days after its creation and
    // refused from that moment on.
    if (!row
        || QDateTime::fromString(row->value(1).toString(), Qt::ISODateWithMs).addDays(kBearerLifetimeDays) <= utcNow())
        return std::nullopt;
    return m_db.one(QStringLiteral("SELECT * FROM users WHERE id = ?"), {row->value(0)});
}

QSqlRecord Accounts::requireUser(const ApiRequest &request)
{
    // Tested separately just to choose the message: without a token the user never signed in,
    // while a token that fails below is reported as an expired session.
    if (request.bearerToken().isEmpty())
        throw HttpError(401, QStringLiteral("Please sign in to continue"));
    const auto user = optionalUser(request);
    if (!user)
        throw HttpError(401, QStringLiteral("Your session has expired. Please sign in again."));
    return *user;
}

// The return value is the one chance to see the token, because only its hash is saved. Earlier
// tokens are left alone, so signing in on a second device does not sign out the first.
QString Accounts::issueBearerToken(qint64 userId)
{
    const QString token = Crypto::randomToken();
    m_db.exec(QStringLiteral("INSERT INTO bearer_tokens (token_hash, user_id, created_at) VALUES (?, ?, ?)"),
        {Crypto::sha256Hex(token), userId, iso(utcNow())});
    return token;
}

QString Accounts::newAccessToken()
{
    // Draws again until the token is unused. Nothing is reserved here, so the caller should insert
    // the row straight away.
    for (;;) {
        const QString token = Crypto::randomAccessToken();
        if (!m_db.one(QStringLiteral("SELECT 1 FROM users WHERE access_token = ?"), {token}))
            return token;
    }
}

// ----- records -----

QJsonObject Accounts::entitlement(const QSqlRecord &user)
{
    // One flag drives the advert, session and feature fields. With an expired premium plan, "plan"
    // still says premium, but is_expired is true and the cap is freeCapMinutes; a null cap goes
    // with unlimited_session.
    const bool premium = hasPremium(user);
    return QJsonObject {
        {QStringLiteral("is_ad_free"), premium},
        {QStringLiteral("session_cap_minutes"),
            premium ? QJsonValue(QJsonValue::Null) : QJsonValue(m_options.freeCapMinutes)},
        {QStringLiteral("plan"), user.value(QStringLiteral("plan")).toString()},
        {QStringLiteral("expires_at"), textOrNull(user.value(QStringLiteral("plan_expires_at")))},
        {QStringLiteral("is_expired"), planExpired(user)},
        {QStringLiteral("max_devices"), user.value(QStringLiteral("max_devices")).toInt()},
        {QStringLiteral("features"),
            QJsonObject {{QStringLiteral("unlimited_session"), premium}, {QStringLiteral("split_tunnel"), false},
                {QStringLiteral("dns_adblock"), premium}}},
    };
}

// Names its fields one by one because the row also carries password_hash and access_token, which
// must not slip into an answer about the user.
QJsonObject Accounts::userJson(const QSqlRecord &user)
{
    return QJsonObject {
        {QStringLiteral("id"), user.value(QStringLiteral("id")).toLongLong()},
        {QStringLiteral("email"), textOrNull(user.value(QStringLiteral("email")))},
        {QStringLiteral("phone"), textOrNull(user.value(QStringLiteral("phone")))},
        {QStringLiteral("name"), user.value(QStringLiteral("name")).toString()},
        {QStringLiteral("plan"), user.value(QStringLiteral("plan")).toString()},
        {QStringLiteral("max_devices"), user.value(QStringLiteral("max_devices")).toInt()},
        {QStringLiteral("plan_expires_at"), textOrNull(user.value(QStringLiteral("plan_expires_at")))},
        {QStringLiteral("is_plan_expired"), planExpired(user)},
        {QStringLiteral("status"), user.value(QStringLiteral("status")).toString()},
    };
}

// ----- registration -----

QString Accounts::createAccount(const QString &email, const QString &password, const QString &planCode)
{
    // Accounts carry the tier ("free" or "premium"); the plan bought decides
    // the device limit and the end date.
    const PlanInfo *bought = Plans::byCode(planCode);
    // A code for which Plans has no entry gives the free tier with no end date.
    const QString plan = bought ? QStringLiteral("premium") : QStringLiteral("free");
    // Zero days means no end date: a NULL is stored, which planExpired reads as not expired. A
    // plan of 30 days ends 30 days from now.
    const int planDays = bought ? bought->durationDays : 0;
    const QString accessToken = newAccessToken();
    // Written as verified at once, with no code sent. The hash is computed right here on the
    // calling thread, outside the pool and its limits, which suits seeding but not request
    // handling.
    m_db.exec(QStringLiteral("INSERT INTO users (email, name, password_hash, verified, plan, plan_expires_at, "
                             "max_devices, access_token, created_at) VALUES (?, ?, ?, 1, ?, ?, ?, ?, ?)"),
        {email, email.section(u'@', 0, 0), Crypto::hashPassword(password), plan,
            planDays > 0 ? QVariant(iso(utcNow().addDays(planDays))) : QVariant(QMetaType::fromType<QString>()),
            Plans::maxDevicesFor(planCode), accessToken, iso(utcNow())});
    return accessToken;
}

QFuture<ApiResponse> Accounts::registerAccount(const ApiRequest &request)
{
    const QJsonObject &body = request.body;
    const QString email = normalisedEmail(field::requireText(body, QStringLiteral("email")));
    const QString password = field::requireText(body, QStringLiteral("password"));
    requireEmailShape(email);
    if (password.size() < 8)
        throw HttpError(400, QStringLiteral("Password must be at least 8 characters"));
    if (password.size() > 1024)
        throw HttpError(400, QStringLiteral("Password is too long"));
    const QString source = Throttle::sourceKey(request.remoteAddress);
    m_throttle.check(kSourceHashes, source, m_options.sourceHashes, tooManyFromHere());
    // Refused before the hash is spent; checked again when the code goes out.
    m_throttle.check(kSourceCodes, source, m_options.sourceCodeSends, tooManyCodesFromHere());
    m_throttle.count(kSourceHashes, source, m_options.sourceHashes);

    reserveHash();
    return QtConcurrent::run(&m_hashPool, [this, password] {
        const HashDone done {m_pendingHashes};
        return Crypto::hashPassword(password);
    }).then(&m_context, [this, email, source](const QString &hash) {
        // Opaque and random: it names this sign-up to its own client only.
        const QString registrationId = Crypto::randomToken();
        m_db.transaction([&] {
            if (userByEmail(email))
                throw HttpError(409, QStringLiteral("An account with this email already exists. Please sign in."));
            // A source over its budget creates nothing.
            m_throttle.check(kSourceCodes, source, m_options.sourceCodeSends, tooManyCodesFromHere());
            const QString now = iso(utcNow());
            m_db.exec(QStringLiteral("DELETE FROM registrations WHERE address = ? AND expires_at <= ?"), {email, now});
            const qint64 underWay
                = m_db.one(QStringLiteral("SELECT COUNT(*) FROM registrations WHERE address = ?"), {email})
                      ->value(0)
                      .toLongLong();
            // Each sign-up is its own record beside the others of the address:
            // none changes another's password, and each code confirms only the
            // sign-up it was sent for. A full address records nothing more
            // until one expires, so it cannot be flooded; the answer is the
            // same.
            std::optional<qint64> registration;
            if (underWay < m_options.maxPendingRegistrations)
                registration = m_db.insert(
                    QStringLiteral("INSERT INTO registrations (registration_id, address, password_hash, source, "
                                   "created_at, expires_at) VALUES (?, ?, ?, COALESCE(?, ''), ?, ?)"),
                    {registrationId, email, hash, source, now, iso(utcNow().addSecs(m_options.codeLifetimeSeconds))});
            try {
                countCode(email, kRegistration, source);
                if (registration)
                    sendRegistrationCode(email, *registration);
            } catch (const HttpError &error) {
                // Too soon after another code: this sign-up waits for a
                // resend that names it.
                if (error.status() != 429)
                    throw;
            }
        });
        // The same answer for a new address and for one with sign-ups under
        // way: it does not tell who else is signing up with which address.
        return ApiResponse {201,
            {{QStringLiteral("success"), true}, {QStringLiteral("email"), email}, {QStringLiteral("verified"), false},
                {QStringLiteral("channel"), QStringLiteral("email")},
                {QStringLiteral("registration_id"), registrationId},
                {QStringLiteral("message"), QStringLiteral("We sent a verification code to %1").arg(email)}}};
    });
}

namespace {

// The sign-up a verify or resend names, when it names one.
std::optional<QString> registrationIdOf(const QJsonObject &body)
{
    auto id = field::optionalText(body, QStringLiteral("registration_id"));
    if (id && id->isEmpty())
        return std::nullopt;
    return id;
}

} // namespace

ApiResponse Accounts::verifyOtp(const ApiRequest &request)
{
    const QJsonObject &body = request.body;
    const QString code = field::requireText(body, QStringLiteral("code"));
    const auto emailField = field::optionalText(body, QStringLiteral("email"));
    if (!emailField)
        throw HttpError(400, QStringLiteral("Verification by phone is not available; please use your email"));
    const QString email = normalisedEmail(*emailField);
    const auto registrationId = registrationIdOf(body);
    const QString source = Throttle::sourceKey(request.remoteAddress);
    const QString kind = codeFailures(kRegistration);
    m_throttle.check(
        kind, email, m_options.codeFailures, QStringLiteral("Too many wrong codes. Please wait before trying again"));
    m_throttle.check(kSourceFailures, source, m_options.sourceFailures, tooManyFromHere());

    // With an id only that sign-up may be confirmed; without one (older
    // clients) the code itself tells which: codes of live sign-ups of one
    // address differ (sendRegistrationCode).
    QString sql = QStringLiteral("SELECT id, code_hash, failed_attempts, password_hash FROM registrations "
                                 "WHERE address = ? AND expires_at > ?");
    QVariantList binds {email, iso(utcNow())};
    if (registrationId) {
        sql += QStringLiteral(" AND registration_id = ?");
        binds << *registrationId;
    }
    const QList<QSqlRecord> candidates = m_db.all(sql, binds);
    if (candidates.isEmpty())
        throw invalidCode();
    const QString typed = Crypto::sha256Hex(email + u':' + code.trimmed());
    std::optional<QSqlRecord> confirmed;
    for (const QSqlRecord &row : candidates) {
        const bool live = !row.value(1).isNull() && row.value(2).toInt() < m_options.codeMaxFailedAttempts;
        if (live && Crypto::equal(row.value(1).toString(), typed))
            confirmed = row;
    }
    if (!confirmed) {
        // Four digits are guessable: a few wrong tries burn the code of each
        // sign-up they were aimed at (all of the address when none was
        // named), and the account's count across codes locks it for longer
        // and longer. Outside any transaction: a wrong guess counts although
        // it fails.
        for (const QSqlRecord &row : candidates)
            m_db.exec(QStringLiteral("UPDATE registrations SET failed_attempts = failed_attempts + 1 "
                                     "WHERE id = ? AND failed_attempts < ?"),
                {row.value(0), m_options.codeMaxFailedAttempts});
        countFailure(kind, email, m_options.codeFailures, source);
        throw invalidCode();
    }
    QJsonObject answer;
    m_db.transaction([&] {
        // The account takes the password of the sign-up confirmed; the other
        // sign-ups of the address go with it.
        m_db.exec(QStringLiteral("DELETE FROM registrations WHERE address = ?"), {email});
        if (userByEmail(email))
            throw invalidCode();
        const qint64 id = m_db.insert(QStringLiteral("INSERT INTO users (email, name, password_hash, verified, "
                                                     "access_token, created_at) VALUES (?, ?, ?, 1, ?, ?)"),
            {email, email.section(u'@', 0, 0), confirmed->value(3), newAccessToken(), iso(utcNow())});
        const QSqlRecord fresh = userById(id);
        answer
            = {{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("Your email is verified")},
                {QStringLiteral("bearer_token"), issueBearerToken(id)},
                {QStringLiteral("access_token"), fresh.value(QStringLiteral("access_token")).toString()},
                {QStringLiteral("user"), userJson(fresh)}};
    });
    m_throttle.clear(kind, email);
    return {200, answer};
}

ApiResponse Accounts::resendOtp(const ApiRequest &request)
{
    const QJsonObject &body = request.body;
    const QString type = field::optionalText(body, QStringLiteral("type")).value_or(QStringLiteral("registration"));
    if (type != QLatin1String("registration"))
        throw HttpError(400, QStringLiteral("Unknown code type: %1").arg(type));
    const auto emailField = field::optionalText(body, QStringLiteral("email"));
    if (!emailField)
        throw HttpError(400, QStringLiteral("Codes are sent by email; please give your email"));
    const QString email = normalisedEmail(*emailField);
    requireEmailShape(email);
    const auto registrationId = registrationIdOf(body);
    const QString source = Throttle::sourceKey(request.remoteAddress);
    // The same answer, and the same limits, whether a sign-up waits for this
    // address or not. A fresh code goes only to the sign-up named by its id,
    // or, from a client that names none, to the one sign-up of the address
    // made from the same source address. Two or more from there (a shared
    // network: somebody else's may be among them) get nothing: a resend never
    // mails a code that could confirm a password the one asking did not
    // choose, and the code mailed with his own sign-up is still good.
    m_db.transaction([&] {
        countCode(email, kRegistration, source);
        std::optional<QSqlRecord> registration;
        if (registrationId) {
            registration = m_db.one(QStringLiteral("SELECT id FROM registrations WHERE address = ? "
                                                   "AND registration_id = ? AND expires_at > ?"),
                {email, *registrationId, iso(utcNow())});
        } else {
            const QList<QSqlRecord> fromHere
                = m_db.all(QStringLiteral("SELECT id FROM registrations WHERE address = ? "
                                          "AND source = COALESCE(?, '') AND expires_at > ? LIMIT 2"),
                    {email, source, iso(utcNow())});
            if (fromHere.size() == 1)
                registration = fromHere.first();
        }
        if (registration && !userByEmail(email))
            sendRegistrationCode(email, registration->value(0).toLongLong());
    });
    return {200,
        {{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("Verification code sent")}}};
}

// ----- sign-in -----

QFuture<ApiResponse> Accounts::login(const ApiRequest &request)
{
    const QString email = normalisedEmail(field::requireText(request.body, QStringLiteral("email")));
    const QString password = field::requireText(request.body, QStringLiteral("password"));
    const QString source = Throttle::sourceKey(request.remoteAddress);
    m_throttle.check(kSourceHashes, source, m_options.sourceHashes, tooManyFromHere());
    const auto user = userByEmail(email);
    const bool hasPassword = user && !user->value(QStringLiteral("password_hash")).isNull();
    // No account yet: the newest sign-up of the address made from this
    // source, so that its owner is told to confirm it. One hash, as for any
    // other address, and nothing about sign-ups made from elsewhere.
    const auto signUp = user ? std::nullopt
                             : m_db.one(QStringLiteral("SELECT password_hash FROM registrations WHERE address = ? "
                                                       "AND source = COALESCE(?, '') AND expires_at > ? "
                                                       "ORDER BY id DESC LIMIT 1"),
                                 {email, source, iso(utcNow())});
    const QString hash = hasPassword ? user->value(QStringLiteral("password_hash")).toString()
        : signUp                     ? signUp->value(0).toString()
                                     : m_dummyHash;
    // Each attempt takes its place in the failure budgets before its hash
    // starts, as if it failed, and gives it back when the hash has told: a
    // burst of parallel guesses gets no more hashes than the budget holds.
    // Counted by the address given, known or not: a lock says nothing about
    // whether the account exists.
    m_throttle.reserve(kLoginFailures, email, m_options.loginFailures,
        QStringLiteral("Too many sign-in attempts. Please wait before trying again"));
    try {
        m_throttle.reserve(kSourceFailures, source, m_options.sourceFailures, tooManyFromHere());
        try {
            reserveHash();
        } catch (...) {
            m_throttle.release(kSourceFailures, source);
            throw;
        }
    } catch (...) {
        m_throttle.release(kLoginFailures, email);
        throw;
    }
    m_throttle.count(kSourceHashes, source, m_options.sourceHashes);
    return QtConcurrent::run(&m_hashPool, [this, hash, password] {
        const HashDone done {m_pendingHashes};
        return Crypto::verifyPassword(hash, password);
    }).then(&m_context, [this, email, source, user, hasPassword, signedUp = signUp.has_value()](QFuture<bool> hashed) {
        // Taking the future itself, this runs even when the hash failed.
        m_throttle.release(kLoginFailures, email);
        m_throttle.release(kSourceFailures, source);
        const bool right = hashed.result();
        if (signedUp && right) {
            m_throttle.clear(kLoginFailures, email);
            throw HttpError(403, QStringLiteral("Please verify your email first: enter the code we sent you"));
        }
        return finishLogin(email, source, hasPassword && right ? user : std::nullopt);
    });
}

ApiResponse Accounts::logout(const ApiRequest &request)
{
    requireUser(request);
    m_db.exec(
        QStringLiteral("DELETE FROM bearer_tokens WHERE token_hash = ?"), {Crypto::sha256Hex(request.bearerToken())});
    return {200, {{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("Signed out")}}};
}

// Takes the outcome of the password check: a row means the password was right, nullopt that
// sign-in failed for whichever reason.
ApiResponse Accounts::finishLogin(const QString &email, const QString &source, const std::optional<QSqlRecord> &user)
{
    if (!user) {
        countFailure(kLoginFailures, email, m_options.loginFailures, source);
        throw HttpError(401, QStringLiteral("Incorrect email or password"));
    }
    // Cleared as soon as the password is right, before the account's state is examined. The 403
    // answers below are therefore seen only by someone who knows the password.
    m_throttle.clear(kLoginFailures, email);
    if (!user->value(QStringLiteral("verified")).toBool())
        throw HttpError(403, QStringLiteral("Please verify your email first: enter the code we sent you"));
    if (user->value(QStringLiteral("status")).toString() != QLatin1String("active"))
        throw HttpError(403, QStringLiteral("This account is suspended. Please contact support."));
    QString bearer;
    m_db.transaction([&] { bearer = issueBearerToken(user->value(QStringLiteral("id")).toLongLong()); });
    return {200,
        {{QStringLiteral("success"), true}, {QStringLiteral("bearer_token"), bearer},
            {QStringLiteral("user"),
                QJsonObject {{QStringLiteral("id"), user->value(QStringLiteral("id")).toLongLong()},
                    {QStringLiteral("name"), user->value(QStringLiteral("name")).toString()},
                    {QStringLiteral("email"), textOrNull(user->value(QStringLiteral("email")))},
                    {QStringLiteral("phone"), textOrNull(user->value(QStringLiteral("phone")))}}},
            {QStringLiteral("entitlement"), entitlement(*user)}}};
}

// Signs in with the access token instead of a password, so no hashing is involved. The new bearer
// token is returned as "api_token", where login calls it "bearer_token".
ApiResponse Accounts::activate(const QJsonObject &body)
{
    const QSqlRecord user = userByAccessToken(body);
    if (user.value(QStringLiteral("status")).toString() != QLatin1String("active"))
        throw HttpError(403, QStringLiteral("Access denied. This token's account is suspended."));
    const qint64 id = user.value(QStringLiteral("id")).toLongLong();
    const int maxDevices = user.value(QStringLiteral("max_devices")).toInt();
    // A full account is refused: with a limit of 3, two devices pass and three do not. The message
    // adds an "s" unless the limit is 1.
    if (m_tunnels.deviceCount(id) >= maxDevices)
        throw HttpError(403,
            QStringLiteral("Device limit reached: this token allows %1 device%2. Remove a device to "
                           "sign in here.")
                .arg(maxDevices)
                .arg(maxDevices == 1 ? QString() : QStringLiteral("s")));
    QString bearer;
    m_db.transaction([&] { bearer = issueBearerToken(id); });
    return {200,
        {{QStringLiteral("success"), true}, {QStringLiteral("api_token"), bearer},
            {QStringLiteral("user"),
                QJsonObject {{QStringLiteral("id"), id},
                    {QStringLiteral("plan"), user.value(QStringLiteral("plan")).toString()},
                    {QStringLiteral("max_devices"), maxDevices},
                    {QStringLiteral("plan_expires_at"), textOrNull(user.value(QStringLiteral("plan_expires_at")))}}}}};
}

// Needs only the access token, so a client turned away by activate can still see which devices
// take up the places. current_devices comes from the same count that activate tests.
ApiResponse Accounts::tokenDevices(const QJsonObject &body)
{
    const QSqlRecord user = userByAccessToken(body);
    const qint64 id = user.value(QStringLiteral("id")).toLongLong();
    return {200,
        {{QStringLiteral("success"), true}, {QStringLiteral("data"), m_tunnels.tokenDevices(id)},
            {QStringLiteral("max_devices"), user.value(QStringLiteral("max_devices")).toInt()},
            {QStringLiteral("current_devices"), m_tunnels.deviceCount(id)}}};
}

ApiResponse Accounts::removeTokenDevice(const QJsonObject &body)
{
    const QSqlRecord user = userByAccessToken(body);
    const qint64 deviceId = field::requireInteger(body, QStringLiteral("device_id"));
    // The device id comes from the client, so the id of the token's owner is passed along with it.
    m_tunnels.deletePeer(user.value(QStringLiteral("id")).toLongLong(), deviceId);
    return {200, {{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("Device removed")}}};
}

// ----- recovery -----

bool Accounts::hasContact(const QJsonObject &body)
{
    const auto email = field::optionalText(body, QStringLiteral("email"));
    const auto phone = field::optionalText(body, QStringLiteral("phone"));
    // Blank text counts as not given. recover uses this to tell a request without details (400)
    // from one that matches no account (404).
    return (email && !email->trimmed().isEmpty()) || (phone && !phone->trimmed().isEmpty());
}

// The account named by "email", else by "phone".
std::optional<QSqlRecord> Accounts::userByContact(const QJsonObject &body)
{
    const auto email = field::optionalText(body, QStringLiteral("email"));
    // A non-blank email decides alone: if it matches nobody, the phone is not tried.
    if (email && !email->trimmed().isEmpty())
        return userByEmail(normalisedEmail(*email));
    const auto phone = field::optionalText(body, QStringLiteral("phone"));
    if (phone && !phone->trimmed().isEmpty())
        return m_db.one(QStringLiteral("SELECT * FROM users WHERE phone = ?"), {phone->trimmed()});
    return std::nullopt;
}

ApiResponse Accounts::recover(const ApiRequest &request)
{
    const QJsonObject &body = request.body;
    if (!hasContact(body))
        throw HttpError(400, QStringLiteral("Please give the email or phone number of your account"));
    const auto user = userByContact(body);
    if (!user || !user->value(QStringLiteral("verified")).toBool() || user->value(QStringLiteral("email")).isNull())
        throw HttpError(404, QStringLiteral("No account found with these details"));
    const QString address = user->value(QStringLiteral("email")).toString();
    m_db.transaction(
        [&] { sendCode(address, QStringLiteral("recovery"), Throttle::sourceKey(request.remoteAddress)); });
    return {200,
        {{QStringLiteral("success"), true}, {QStringLiteral("email"), address},
            {QStringLiteral("phone"), textOrNull(user->value(QStringLiteral("phone")))},
            {QStringLiteral("channel"), QStringLiteral("email")},
            {QStringLiteral("message"), QStringLiteral("We sent a recovery code to %1").arg(address)}}};
}

ApiResponse Accounts::verifyRecovery(const ApiRequest &request)
{
    const QJsonObject &body = request.body;
    const QString code = field::requireText(body, QStringLiteral("code"));
    const auto user = userByContact(body);
    if (!user || user->value(QStringLiteral("email")).isNull())
        throw invalidCode();
    // Uses the stored email as the key, as recover did, so the check also works for a request that
    // names the account by phone. The "recovery" purpose keeps registration codes from being
    // accepted.
    checkCode(user->value(QStringLiteral("email")).toString(), QStringLiteral("recovery"), code,
        Throttle::sourceKey(request.remoteAddress));
    // Hands back the access token rather than a bearer token; the client signs in with it through
    // activate.
    return {200,
        {{QStringLiteral("success"), true},
            {QStringLiteral("access_token"), user->value(QStringLiteral("access_token")).toString()},
            {QStringLiteral("user"),
                QJsonObject {{QStringLiteral("id"), user->value(QStringLiteral("id")).toLongLong()},
                    {QStringLiteral("name"), user->value(QStringLiteral("name")).toString()},
                    {QStringLiteral("email"), textOrNull(user->value(QStringLiteral("email")))},
                    {QStringLiteral("phone"), textOrNull(user->value(QStringLiteral("phone")))},
                    {QStringLiteral("plan"), user->value(QStringLiteral("plan")).toString()}}}}};
}

// ----- the signed-in user -----

ApiResponse Accounts::user(const ApiRequest &request)
{
    // requireUser throws a 401 before any answer is built.
    return {200, {{QStringLiteral("data"), userJson(requireUser(request))}}};
}

ApiResponse Accounts::account(const ApiRequest &request)
{
    // Fetched once and used twice, since unclaimed_premium is not part of userJson.
    const QSqlRecord user = requireUser(request);
    return {200,
        {{QStringLiteral("success"), true},
            {QStringLiteral("unclaimed_premium"), user.value(QStringLiteral("unclaimed_premium")).toBool()},
            {QStringLiteral("data"), userJson(user)}}};
}

} // namespace vesk::backend

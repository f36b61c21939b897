/*
 * Keeps the log-in accounts of the UserPassword table. Passwords are trimmed, lower-cased and
 * hashed with libsodium's crypto_pwhash_str, then checked with its verify function. A clear-text
 * value is compared without letter case and, once CheckLogin matches it, is rewritten as a hash.
 * ChangePassword and ChangeUserName first run CheckLogin and read its error text to tell a failed
 * read (Failed) from a wrong user or password (Invalid). The default password's hash lives in the
 * first line of a text file: SetDefaultPassword writes it and fills empty passwords, and
 * ResetDefaultLogin, gated by that same password, writes the default user and hash into every row.
 */
#include "shell/accounts.h"

#include "core/context.h"
#include "core/textfile.h"
#include "core/failure.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

#include <sodium.h>

namespace kav {

namespace {


// Hashed passwords match without letter case because of this fold: " AbC " and "abc" both hash as
// "abc". Hashing and verifying must use the same fold or no password would ever match.
QByteArray foldedPassword(const QString &password)
{
    return password.trimmed().toLower().toUtf8();
}

// sodium_init returns 0 the first time, 1 when already started and negative on failure, so calling
// it before each use is harmless.
bool sodiumReady()
{
    return sodium_init() >= 0;
}

} // namespace

QString LoginAccounts::hashLoginPassword(const QString &password, QString *error)
{
    if (!sodiumReady()) {
        fail(error, QStringLiteral("The password library could not start."));
        return {};
    }
    const QByteArray plain = foldedPassword(password);
    // The buffer holds the whole encoded hash with its parameters and salt plus a terminating NUL.
    // The text is ASCII, which is why fromLatin1 reads it back.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), static_cast<unsigned long long>(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0) {
        fail(error, QStringLiteral("Not enough memory to protect the password."));
        return {};
    }
    return QString::fromLatin1(out);
}

bool LoginAccounts::isPasswordHash(const QString &stored)
{
    // The old boxes took at most 10 characters, so a longer value is never clear text.
    return stored.startsWith(QLatin1String("$argon2")) && stored.size() > kMaxPasswordLength;
}

bool LoginAccounts::passwordMatches(const QString &stored, const QString &typed)
{
    if (stored.isEmpty())
        return false; // an account whose password was never chosen opens to nobody
    // A clear-text value is compared unchanged against the trimmed typed text, in any letter case.
    if (!isPasswordHash(stored))
        return QString::compare(stored, typed.trimmed(), Qt::CaseInsensitive) == 0;
    // If libsodium cannot start, no hash can be checked, so the log-in is refused rather than
    // reported as an error.
    if (!sodiumReady())
        return false;
    // The hash is ASCII, so toLatin1 keeps it byte for byte. Verify takes the salt and limits from
    // the string itself.
    const QByteArray hash = stored.toLatin1();
    const QByteArray plain = foldedPassword(typed);
    return crypto_pwhash_str_verify(hash.constData(), plain.constData(), static_cast<unsigned long long>(plain.size()))
        == 0;
}

bool LoginAccounts::CheckLogin(const QString &user, const QString &password, QString *error)
{
    QSqlQuery q(m_ctx.db.sql());
    q.prepare(QStringLiteral("SELECT rowid, Password FROM UserPassword WHERE User = :user"));
    q.bindValue(QStringLiteral(":user"), user.trimmed());
    if (!q.exec())
        return fail(error, q.lastError().text());
    qint64 matched = -1;
    bool clearText = false;
    // Several rows may share a user name. The first row whose password matches wins, and its rowid
    // is kept so that only that row is rewritten below.
    while (q.next()) {
        const QString stored = q.value(1).toString();
        if (passwordMatches(stored, password)) {
            matched = q.value(0).toLongLong();
            clearText = !isPasswordHash(stored);
            break;
        }
    }
    // Closes the SELECT before the same connection runs the UPDATE.
    q.finish();
    // When no row matches, `error` is left untouched, and callers read that as a wrong user or
    // password rather than a failure.
    if (matched < 0)
        return false;
    if (clearText) {
        // Accepted once; from now on only its hash is kept.
        const QString hash = hashLoginPassword(password);
        QSqlQuery up(m_ctx.db.sql());
        up.prepare(QStringLiteral("UPDATE UserPassword SET Password = :hash WHERE rowid = :id"));
        up.bindValue(QStringLiteral(":hash"), hash);
        up.bindValue(QStringLiteral(":id"), matched);
        // A failed hash or update is only logged. The log-in still succeeds, and the clear text
        // stays to be converted at the next log-in.
        if (hash.isEmpty() || !up.exec())
            m_ctx.log.LogError(hash.isEmpty() ? QStringLiteral("password hash") : up.lastError().text(),
                               QStringLiteral("CMDOK"));
    }
    return true;
}

bool LoginAccounts::UserExists(const QString &user, QString *error)
{
    QSqlQuery q(m_ctx.db.sql());
    q.prepare(QStringLiteral("SELECT count(*) FROM UserPassword WHERE User = :user"));
    q.bindValue(QStringLiteral(":user"), user.trimmed());
    // count(*) always yields one row, so a missing row means the query failed.
    if (!q.exec() || !q.next())
        return fail(error, q.lastError().text());
    return q.value(0).toInt() > 0;
}

LoginAccounts::Change LoginAccounts::ChangePassword(const QString &user, const QString &password,
                                                    const QString &newPassword, QString *error)
{
    // Passwords match without letter case, so one that differs only in case is the same one.
    if (QString::compare(newPassword.trimmed(), password.trimmed(), Qt::CaseInsensitive) == 0)
        return Change::Same;
    // CheckLogin leaves `why` empty on a mismatch, so non-empty text means the table could not be
    // read.
    QString why;
    if (!CheckLogin(user, password, &why)) {
        if (!why.isEmpty()) {
            fail(error, why);
            return Change::Failed;
        }
        return Change::Invalid;
    }
    const QString hash = hashLoginPassword(newPassword, error);
    if (hash.isEmpty())
        return Change::Failed;
    QSqlQuery q(m_ctx.db.sql());
    // Every row of that user gets the new hash, not only the row CheckLogin matched.
    q.prepare(QStringLiteral("UPDATE UserPassword SET Password = :hash WHERE User = :user"));
    q.bindValue(QStringLiteral(":hash"), hash);
    q.bindValue(QStringLiteral(":user"), user.trimmed());
    if (!q.exec()) {
        fail(error, q.lastError().text());
        return Change::Failed;
    }
    return Change::Changed;
}

LoginAccounts::Change LoginAccounts::ChangeUserName(const QString &user, const QString &password,
                                                    const QString &newUser, QString *error)
{
    // The log-in finds a user without regard to letter case (the column compares as NOCASE,
    // ASCII letters only): a name that differs only so is the same name.
    auto asLogInSees = [](QString name) {
        name = name.trimmed();
        for (QChar &c : name)
            if (c.unicode() < 128)
                c = c.toLower();
        return name;
    };
    // For example, " Merlo" and "merlo" both become "merlo", so they count as Same, while "Ä" and
    // "ä" stay distinct.
    if (asLogInSees(newUser) == asLogInSees(user))
        return Change::Same;
    QString why;
    if (!CheckLogin(user, password, &why)) {
        if (!why.isEmpty()) {
            fail(error, why);
            return Change::Failed;
        }
        return Change::Invalid;
    }
    QSqlQuery q(m_ctx.db.sql());
    // Every row with the old name is renamed to the trimmed new name.
    q.prepare(QStringLiteral("UPDATE UserPassword SET User = :newUser WHERE User = :user"));
    q.bindValue(QStringLiteral(":newUser"), newUser.trimmed());
    q.bindValue(QStringLiteral(":user"), user.trimmed());
    if (!q.exec()) {
        fail(error, q.lastError().text());
        return Change::Failed;
    }
    return Change::Changed;
}

QString LoginAccounts::defaultPasswordFile() const
{
    return m_ctx.paths.file(QStringLiteral("KavironDefaultLogin.txt"));
}

// Only the trimmed first line counts, and only when it looks like a hash. A missing file, an empty
// file or clear text all give empty, which hasDefaultPassword reads as no default.
QString LoginAccounts::storedDefaultHash() const
{
    QString text;
    if (!readTextFile(defaultPasswordFile(), &text))
        return {};
    const QStringList lines = splitLines(text);
    const QString hash = lines.isEmpty() ? QString() : lines.first().trimmed();
    return isPasswordHash(hash) ? hash : QString();
}

bool LoginAccounts::hasDefaultPassword() const
{
    return !storedDefaultHash().isEmpty();
}

bool LoginAccounts::SetDefaultPassword(const QString &password, const QString &confirm, QString *error)
{
    if (password.trimmed().isEmpty())
        return fail(error, QStringLiteral("The password cannot be empty!"));
    // Length is measured after trimming, so " abcdefghij " (10 characters once trimmed) is
    // accepted.
    if (password.trimmed().size() > kMaxPasswordLength)
        return fail(error, QStringLiteral("The password can have at most %1 characters!").arg(kMaxPasswordLength));
    if (password.trimmed() != confirm.trimmed())
        return fail(error, QStringLiteral("The two passwords are not the same!"));
    const QString hash = hashLoginPassword(password, error);
    if (hash.isEmpty())
        return false;
    if (!writeFileAtomically(defaultPasswordFile(), hash.toLatin1() + "\r\n", error, true))
        return false;
    QSqlQuery q(m_ctx.db.sql());
    // Only rows with a NULL or empty password take the default. Accounts that already have a
    // password keep it.
    q.prepare(QStringLiteral("UPDATE UserPassword SET Password = :hash WHERE Password IS NULL OR Password = ''"));
    q.bindValue(QStringLiteral(":hash"), hash);
    if (!q.exec())
        return fail(error, q.lastError().text());
    return true;
}

bool LoginAccounts::CheckDefaultPassword(const QString &typed) const
{
    const QString hash = storedDefaultHash();
    // Without a stored hash, no typed text opens the default.
    return !hash.isEmpty() && passwordMatches(hash, typed);
}

LoginAccounts::Change LoginAccounts::ResetDefaultLogin(const QString &typedDefault, QString *error)
{
    if (!CheckDefaultPassword(typedDefault))
        return Change::Invalid;
    QSqlQuery q(m_ctx.db.sql());
    // There is no WHERE clause, so every row gets the default user and the hash read again from
    // the file.
    q.prepare(QStringLiteral("UPDATE UserPassword SET User = :user, Password = :hash"));
    q.bindValue(QStringLiteral(":user"), defaultUser());
    q.bindValue(QStringLiteral(":hash"), storedDefaultHash());
    if (!q.exec()) {
        fail(error, q.lastError().text());
        return Change::Failed;
    }
    return Change::Changed;
}

} // namespace kav

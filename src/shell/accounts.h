#pragma once

#include <QString>

namespace kav {

class AppContext;

// The log-in accounts of `UserPassword`. Passwords are kept as salted hashes of the password in
// lower case, so a password matches without regard to letter case, as user names do. A clear-text
// password left by an older installation is accepted once and then replaced by its hash.
//
// The default account "merlo" has no password of the program: the installation keeps the hash of
// one the user chose at the first start, and "Reset Default Login" restores it.
class LoginAccounts {
public:
    explicit LoginAccounts(AppContext &ctx) : m_ctx(ctx) {}

    static QString defaultUser() { return QStringLiteral("merlo"); }
    // The boxes take at most 10 characters, so no password can be longer.
    static constexpr int kMaxPasswordLength = 10;

    // The stored form of a password: a salted hash of the trimmed password in lower case. Empty
    // (with the reason) when hashing fails.
    static QString hashLoginPassword(const QString &password, QString *error = nullptr);
    static bool isPasswordHash(const QString &stored);
    // Does `typed` (trimmed, any letter case) match a stored value, hashed or clear text?
    static bool passwordMatches(const QString &stored, const QString &typed);

    // True when a row of `user` (trimmed, any letter case) holds `password`. A matching clear-text
    // value is replaced by its hash. False with `error` set when the table cannot be read.
    bool CheckLogin(const QString &user, const QString &password, QString *error = nullptr);
    bool UserExists(const QString &user, QString *error = nullptr);

    enum class Change { Changed, Same, Invalid, Failed };
    // "Old & New ... are Same!" (Same), wrong user or password (Invalid), or the row is changed.
    Change ChangePassword(const QString &user, const QString &password, const QString &newPassword,
                          QString *error = nullptr);
    Change ChangeUserName(const QString &user, const QString &password, const QString &newUser,
                          QString *error = nullptr);

    // The installation's default password: "KavironDefaultLogin.txt" in the install root holds its
    // hash (owner-only).
    QString defaultPasswordFile() const;
    bool hasDefaultPassword() const;
    // Keeps the chosen default password (typed twice) and gives it to every account that has no
    // password yet. False with the reason shown to the user: the two differ, it is empty or too long.
    bool SetDefaultPassword(const QString &password, const QString &confirm, QString *error = nullptr);
    bool CheckDefaultPassword(const QString &typed) const;
    // Every row becomes the default account, but only for someone who knows its password.
    Change ResetDefaultLogin(const QString &typedDefault, QString *error = nullptr);

private:
    QString storedDefaultHash() const;
    AppContext &m_ctx;
};

} // namespace kav

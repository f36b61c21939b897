#pragma once

#include <QString>

namespace QKeychain {
class Job;
}

namespace kav {

// Runs a keychain job to its end while the event loop keeps the windows alive; never falls back
// to storing the secret in clear.
void runKeychainJob(QKeychain::Job &job);

class InstallPaths;

// "Remember User/Pwd" keeps the password only in the desktop keyring (Secret Service), one entry
// per install root and user. With no keyring nothing is remembered: no file or table ever holds it.
class RememberedLogin {
public:
    explicit RememberedLogin(const InstallPaths &paths);

    // False when there is no desktop session bus to reach a keyring on, and in a test run that
    // has no private keyring of its own (KAVIRON_TEST_KEYRING set).
    static bool sessionAvailable();

    // Without a session bus the D-Bus library, asked by the desktop libraries, would launch a bus
    // daemon of its own that outlives the program. Called before the application object exists:
    // when there is no bus, marks it as switched off, so nothing launches one.
    static void switchOffMissingSessionBus();

    // The remembered password of `user` (any letter case), or empty text.
    QString read(const QString &user) const;
    // False with the reason when the keyring did not take it.
    bool write(const QString &user, const QString &password, QString *error = nullptr) const;
    void forget(const QString &user) const;

    static QString service() { return QStringLiteral("Kaviron log-in"); }
    QString key(const QString &user) const;

private:
    QString m_root;
};

} // namespace kav

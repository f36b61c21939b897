/*
 * Checks the login account store over a fresh store opened for each test. A default password has
 * to be typed twice and is kept only as an argon2 hash, in a file the group and others cannot read
 * and in the UserPassword table. Logins compare user names and passwords without regard to letter
 * case or surrounding blanks, and a clear-text password found in the table is accepted once and
 * then replaced by its hash. Changes report Same, Invalid or Changed, and resetting the login back
 * to the default needs the default password.
 */
#include "shell/accounts.h"

#include "support/dbhelpers.h"
#include "support/fixtures.h"

#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace kav {
namespace {

class Accounts : public ::testing::Test {
protected:
    void SetUp() override { t.open(); }

    // "<no row>" tells a missing account apart from one whose stored password is empty.
    QString storedPassword(const QString &user = QStringLiteral("merlo"))
    {
        QSqlQuery q(t.ctx().db.sql());
        q.prepare("SELECT Password FROM UserPassword WHERE User = ?");
        q.addBindValue(user);
        EXPECT_TRUE(q.exec());
        return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }
    void setRow(const QString &user, const QString &password)
    {
        QSqlQuery q(t.ctx().db.sql());
        // The statement has no WHERE, so it rewrites every row; on a fresh store that is the
        // single row the login reads.
        q.prepare("UPDATE UserPassword SET User = ?, Password = ?");
        q.addBindValue(user);
        q.addBindValue(password);
        ASSERT_TRUE(q.exec());
    }

    test::TempRoot t;
};

TEST_F(Accounts, FreshInstallationHasNoDefaultPasswordAndNobodyGetsIn)
{
    LoginAccounts a(t.ctx());
    EXPECT_FALSE(a.hasDefaultPassword());
    // The fresh row's password is empty, yet neither an empty nor any other password logs in.
    EXPECT_EQ(storedPassword(), "");
    EXPECT_FALSE(a.CheckLogin("merlo", ""));
    EXPECT_FALSE(a.CheckLogin("merlo", "anything"));
}

TEST_F(Accounts, DefaultPasswordIsChosenTwiceAndKeptOnlyAsAHash)
{
    LoginAccounts a(t.ctx());
    QString why;
    // Refused when the two entries differ, when they are blank only, or when eleven characters
    // long; each refusal fills the reason and stores nothing.
    EXPECT_FALSE(a.SetDefaultPassword("tiger", "tigre", &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_FALSE(a.SetDefaultPassword("  ", "  ", &why));
    EXPECT_FALSE(a.SetDefaultPassword("elevenchars", "elevenchars", &why));
    EXPECT_FALSE(a.hasDefaultPassword());

    ASSERT_TRUE(a.SetDefaultPassword("Tiger", "Tiger", &why)) << why.toStdString();
    EXPECT_TRUE(a.hasDefaultPassword());
    const QByteArray file = test::readBytes(a.defaultPasswordFile());
    // Checking "iger" proves the password is absent in either case of its first letter.
    EXPECT_FALSE(file.contains("iger"));
    EXPECT_TRUE(file.startsWith("$argon2"));
    // Both the group and the others read bits must be clear on the password file.
    EXPECT_EQ(QFile::permissions(a.defaultPasswordFile()) & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_TRUE(LoginAccounts::isPasswordHash(storedPassword()));

    // User names and passwords both match without regard to letter case.
    EXPECT_TRUE(a.CheckLogin("MERLO", "tiger"));
    EXPECT_TRUE(a.CheckLogin("  merlo ", " TIGER "));
    EXPECT_FALSE(a.CheckLogin("merlo", "tige"));
    EXPECT_FALSE(a.CheckLogin("merl", "tiger"));
    EXPECT_TRUE(a.CheckDefaultPassword("TIGER"));
}

TEST_F(Accounts, ClearTextPasswordOfAnOlderFileIsAcceptedOnceThenHashed)
{
    setRow("dealer", "Secret");
    LoginAccounts a(t.ctx());
    EXPECT_FALSE(a.CheckLogin("dealer", "wrong"));
    EXPECT_EQ(storedPassword("dealer"), "Secret"); // a failed try changes nothing
    // The clear text matches regardless of case; after this success the row holds a hash, and the
    // later upper-case login shows the hash still matches.
    EXPECT_TRUE(a.CheckLogin("DEALER", "secret"));
    const QString stored = storedPassword("dealer");
    EXPECT_TRUE(LoginAccounts::isPasswordHash(stored)) << stored.toStdString();
    EXPECT_TRUE(a.CheckLogin("dealer", "SECRET"));
}

TEST_F(Accounts, ChangePasswordAndUserName)
{
    LoginAccounts a(t.ctx());
    ASSERT_TRUE(a.SetDefaultPassword("tiger", "tiger"));
    using C = LoginAccounts::Change;
    // A new password equal to the old apart from case counts as Same; a wrong old password gives
    // Invalid and keeps the old one.
    EXPECT_EQ(a.ChangePassword("merlo", "tiger", "TIGER"), C::Same);
    EXPECT_EQ(a.ChangePassword("merlo", "lion", "puma"), C::Invalid);
    EXPECT_TRUE(a.CheckLogin("merlo", "tiger"));
    EXPECT_EQ(a.ChangePassword("merlo", "tiger", "puma"), C::Changed);
    EXPECT_FALSE(a.CheckLogin("merlo", "tiger"));
    EXPECT_TRUE(a.CheckLogin("merlo", "Puma"));

    EXPECT_EQ(a.ChangeUserName("merlo", "puma", "merlo"), C::Same);
    // As the log-in compares: without letter case, the ASCII letters only.
    EXPECT_EQ(a.ChangeUserName("merlo", "puma", " MERLO "), C::Same);
    EXPECT_EQ(a.ChangeUserName("Merlo", "puma", "mERLO"), C::Same);
    EXPECT_EQ(a.ChangeUserName("merlo", "tiger", "ravi"), C::Invalid);
    EXPECT_EQ(a.ChangeUserName(" merlo ", "puma", " ravi "), C::Changed);
    EXPECT_TRUE(a.CheckLogin("ravi", "puma"));
    EXPECT_FALSE(a.CheckLogin("merlo", "puma"));

    // Letters the log-in tells apart in either case are other names.
    EXPECT_EQ(a.ChangeUserName("ravi", "puma", QString::fromUtf8("r\u00e9")), C::Changed);
    EXPECT_EQ(a.ChangeUserName(QString::fromUtf8("R\u00e9"), "puma", QString::fromUtf8("R\u00c9")), C::Changed);
    EXPECT_TRUE(a.CheckLogin(QString::fromUtf8("r\u00c9"), "puma"));
    EXPECT_FALSE(a.CheckLogin(QString::fromUtf8("r\u00e9"), "puma"));
}

TEST_F(Accounts, ResetDefaultLoginNeedsTheDefaultPassword)
{
    LoginAccounts a(t.ctx());
    ASSERT_TRUE(a.SetDefaultPassword("tiger", "tiger"));
    ASSERT_EQ(a.ChangeUserName("merlo", "tiger", "ravi"), LoginAccounts::Change::Changed);
    ASSERT_EQ(a.ChangePassword("ravi", "tiger", "puma"), LoginAccounts::Change::Changed);

    // Neither the account's current password nor an empty one resets anything.
    EXPECT_EQ(a.ResetDefaultLogin("puma"), LoginAccounts::Change::Invalid);
    EXPECT_EQ(a.ResetDefaultLogin(""), LoginAccounts::Change::Invalid);
    EXPECT_TRUE(a.CheckLogin("ravi", "puma")); // nothing changed

    // The default password, in any case, restores the original user name and password.
    EXPECT_EQ(a.ResetDefaultLogin("Tiger"), LoginAccounts::Change::Changed);
    EXPECT_FALSE(a.CheckLogin("ravi", "puma"));
    EXPECT_TRUE(a.CheckLogin("merlo", "tiger"));
}

TEST_F(Accounts, WithoutADefaultPasswordNothingCanBeReset)
{
    // With no default password set, a reset is refused even with the account's real password, and
    // the row is left as it was.
    setRow("ravi", "puma");
    LoginAccounts a(t.ctx());
    EXPECT_EQ(a.ResetDefaultLogin(""), LoginAccounts::Change::Invalid);
    EXPECT_EQ(a.ResetDefaultLogin("puma"), LoginAccounts::Change::Invalid);
    EXPECT_EQ(storedPassword("ravi"), "puma");
}

} // namespace
} // namespace kav

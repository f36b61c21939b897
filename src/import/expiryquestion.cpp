/*
 * Asks for an expiry date until the answer is a real dd/MM/yyyy date or empty. `refusalOf` checks
 * the answer's length, its three slash-separated parts, the digits of each part and then whether
 * the date exists, and returns the first message that applies; `AskExpiryForNewSheets` shows that
 * message and asks again.
 */
#include "import/expiryquestion.h"

#include "core/datetimeformat.h"
#include "core/log.h"
#include "core/shownitems.h"
#include "core/userinterface.h"

namespace kav {

namespace {

// Empty text counts as not numeric, so "01//052024" (ten characters, parts "01", "", "052024")
// gets the month refusal.
bool allDigits(const QString &t)
{
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (!c.isDigit())
            return false;
    return true;
}

// Why an answer is no expiry, in the order the user is told; empty when it is one.
QString refusalOf(const QString &t)
{
    if (t.size() != 10)
        return QStringLiteral("Lenght <> 10 format dd/MM/yyyy");
    const QStringList parts = t.split(u'/');
    if (parts.size() != 3)
        return QStringLiteral("format dd/MM/yyyy");
    if (!allDigits(parts[0]))
        return QStringLiteral("Enter Numeric Day");
    if (!allDigits(parts[1]))
        return QStringLiteral("Enter Numeric Month");
    if (!allDigits(parts[2]))
        return QStringLiteral("Enter Numeric Year");
    // The digit checks let "31/02/2024" through; only this parse rejects a day the month lacks.
    if (!QDate::fromString(t, QStringLiteral("dd/MM/yyyy")).isValid())
        return QStringLiteral("Enter Valid Date format dd/MM/yyyy");
    return {};
}

} // namespace

QDate AskExpiryForNewSheets(UserInterface &ui, const clsLog &log, const QStringList &symbols, const QDate &proposed)
{
    const QStringList shown = shownItems(symbols);
    // When the shown list is cut short, every symbol is logged, not only the hidden ones.
    if (shown.size() < symbols.size()) {
        for (const QString &s : symbols)
            log.Log(log.stamp() + QStringLiteral(" : EQ-Trades without a portfolio : ") + s);
    }
    QString list;
    for (const QString &s : shown)
        list += s + QStringLiteral("\r\n");
    const QString prompt = QStringLiteral("There are EQ-Trades of \r\n") + list
                           + QStringLiteral(" for Which Portfolio is not created!\r\nEnter Expiry Date in dd/MM/yyyy "
                                            "format\r\nLeave Blank If You Don't Want To Create Portfolio");
    for (;;) {
        const QString t = ui.inputBox(prompt, QStringLiteral("Enter Expiry Date"), shortDate(proposed));
        // The invalid QDate tells the caller to create no sheets.
        if (t.isEmpty())
            return {};
        const QString refusal = refusalOf(t);
        if (refusal.isEmpty())
            return QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        ui.message(refusal);
    }
}

} // namespace kav

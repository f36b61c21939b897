#include "import/expiryquestion.h"

#include "core/userinterface.h"

#include <QStringList>

namespace kav {

namespace {

bool allDigits(const QString &t)
{
    if (t.isEmpty())
        return false;
    for (const QChar c : t)
        if (!c.isDigit())
            return false;
    return true;
}

} // namespace

std::optional<QDate> AskExpiryDate(UserInterface &ui, const QString &prompt, const QString &defaultText)
{
    const QString title = QStringLiteral("Enter Expiry Date");
    for (;;) {
        const QString t = ui.inputBox(prompt, title, defaultText);
        if (t.isEmpty())
            return std::nullopt;
        if (t.size() != 10) {
            ui.message(QStringLiteral("Lenght <> 10 format dd/MM/yyyy"));
            continue;
        }
        const QStringList parts = t.split(u'/');
        if (parts.size() != 3) {
            ui.message(QStringLiteral("format dd/MM/yyyy"));
            continue;
        }
        if (!allDigits(parts[0])) {
            ui.message(QStringLiteral("Enter Numeric Day"));
            continue;
        }
        if (!allDigits(parts[1])) {
            ui.message(QStringLiteral("Enter Numeric Month"));
            continue;
        }
        if (!allDigits(parts[2])) {
            ui.message(QStringLiteral("Enter Numeric Year"));
            continue;
        }
        const QDate d = QDate::fromString(t, QStringLiteral("dd/MM/yyyy"));
        if (!d.isValid()) {
            ui.message(QStringLiteral("Enter Valid Date format dd/MM/yyyy"));
            continue;
        }
        return d;
    }
}

} // namespace kav

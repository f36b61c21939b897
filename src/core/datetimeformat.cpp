#include "core/datetimeformat.h"

namespace kav {

QDateTime parseTradeTime(const QString &text)
{
    static const char *const dateForms[] = {"dd/MM/yyyy", "d/M/yyyy", "dd-MMM-yyyy", "d-MMM-yyyy", "dd MMM yyyy",
                                            "d MMM yyyy"};
    static const char *const timeForms[] = {" HH:mm:ss", " H:mm:ss", " HH:mm", " H:mm", ""};
    const QString t = text.simplified();
    const QLocale c = QLocale::c();
    for (const char *d : dateForms) {
        for (const char *tm : timeForms) {
            const QString form = QLatin1String(d) + QLatin1String(tm);
            QDateTime dt = c.toDateTime(t, form);
            if (dt.isValid())
                return dt;
        }
    }
    return {};
}

QDate parseShortDate(const QString &text)
{
    const QString t = text.trimmed();
    const QString datePart = t.section(u' ', 0, 0);
    QDate d = QLocale::c().toDate(datePart, QStringLiteral("dd/MM/yyyy"));
    if (!d.isValid())
        d = QLocale::c().toDate(datePart, QStringLiteral("d/M/yyyy"));
    return d;
}

} // namespace kav

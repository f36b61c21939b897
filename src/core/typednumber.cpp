#include "core/typednumber.h"

#include "core/numbertext.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kav {

std::optional<double> typedNumberOf(const QString &text)
{
    if (const auto v = numberOf(text))
        return v;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!decimal.match(t).hasMatch())
        return std::nullopt;
    // Past a double's range: Qt gives the infinity or the zero it passed.
    const double v = t.toDouble();
    return std::isinf(v) ? v : 0.0;
}

bool cleaningChangesNumber(const QString &text, bool keepMinus)
{
    QString raw = text;
    raw.remove(u' ');
    raw = raw.trimmed();
    // The signs before or after the number are what the cleaning is for.
    auto sign = [](QChar c) { return c == u'+' || c == u'-'; };
    qsizetype start = 0, end = raw.size();
    while (start < end && sign(raw[start]))
        ++start;
    while (end > start && sign(raw[end - 1]))
        --end;
    const QString number = raw.mid(start, end - start);
    auto removed = [keepMinus](QChar c) { return c == u'+' || (!keepMinus && c == u'-'); };
    if (std::none_of(number.cbegin(), number.cend(), removed))
        return false;
    QString cleaned = number;
    cleaned.removeIf(removed);
    const auto read = typedNumberOf(cleaned);
    if (!read)
        return false; // no number either way: the box's own rule takes it
    const auto meant = typedNumberOf(number);
    return !meant || *meant != *read;
}

QString changedByCleaningRefusal(const QString &box, const QString &text)
{
    return QStringLiteral("%1: \"%2\" is not taken: the box drops the signs it is given, and that would change "
                          "this number. Type it as a plain decimal.")
        .arg(box, text.trimmed());
}

QString NumberRange::refusal(const QString &box) const
{
    return QStringLiteral("%1: enter a %2number from %3 to %4")
        .arg(box, whole ? QStringLiteral("whole ") : QString(), numberText(low), numberText(high));
}

} // namespace kav

#include "core/typednumber.h"

#include "core/numbertext.h"

#include <QRegularExpression>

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

QString NumberRange::refusal(const QString &box) const
{
    return QStringLiteral("%1: enter a %2number from %3 to %4")
        .arg(box, whole ? QStringLiteral("whole ") : QString(), numberText(low), numberText(high));
}

} // namespace kav

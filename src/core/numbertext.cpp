#include "core/numbertext.h"

#include "core/rounding.h"

#include <QVariant>

#include <charconv>
#include <cmath>

namespace kav {

QString numberText(double value)
{
    if (value == 0 || !std::isfinite(value))
        return value == 0 ? QStringLiteral("0") : QString::number(value);
    // Grids write a text for every cell, and Qt's 15-digit form is slow: whole numbers and plain
    // decimals are written here with the same digits.
    const double magnitude = std::fabs(value);
    if (magnitude < 1e15 && value == std::trunc(value))
        return QString::number(qint64(value));
    if (magnitude >= 1e-4 && magnitude < 1e15) {
        // An exact half at the 15th digit (digits 16 and 17 read "50") is rounded up by Qt and to
        // even by the standard library: those few go to Qt.
        char wide[32];
        const auto w = std::to_chars(wide, wide + sizeof wide, value, std::chars_format::scientific, 16);
        const char *mantissa = wide + (value < 0 ? 1 : 0);
        if (w.ec == std::errc() && !(mantissa[16] == '5' && mantissa[17] == '0')) {
            char text[32];
            const auto t = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
            if (t.ec == std::errc())
                return QString::fromLatin1(text, t.ptr - text);
        }
    }
    return QString::number(value, 'g', 15);
}

QString storedValueText(const QVariant &value)
{
    if (value.isNull())
        return {};
    // Qt writes a double in its shortest form, which takes an exponent for round figures.
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return numberText(value.toDouble());
    return value.toString();
}

namespace {

// A trimmed decimal with optional sign, point and exponent (checked by hand: it runs for every
// cell a grid shows).
bool isDecimalText(QStringView t)
{
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
        ++i;
        ++digits;
    }
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && t[i].isDigit() && t[i].unicode() < 128) {
            ++i;
            ++expDigits;
        }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

} // namespace

std::optional<double> numberOf(const QString &text)
{
    const QStringView t = QStringView(text).trimmed();
    if (!isDecimalText(t))
        return std::nullopt;
    // The text is plain ASCII by now: parse it from a stack buffer (grids parse every cell).
    char buf[64];
    if (t.size() < qsizetype(sizeof buf)) {
        qsizetype n = 0;
        for (QChar ch : t)
            if (ch != u'+')
                buf[n++] = char(ch.unicode());
        double v = 0;
        const auto [end, ec] = std::from_chars(buf, buf + n, v);
        if (ec == std::errc() && end == buf + n && std::isfinite(v))
            return v;
    }
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

QString formatNumber(double value, const QString &format)
{
    if (format.isEmpty() || !std::isfinite(value))
        return numberText(value);
    const qsizetype point = format.indexOf(u'.');
    const QString whole = point < 0 ? format : format.left(point);
    const QString frac = point < 0 ? QString() : format.mid(point + 1);
    const int minDecimals = int(frac.count(u'0'));
    const int maxDecimals = minDecimals + int(frac.count(u'#'));
    const int minWholeDigits = int(whole.count(u'0'));

    const double rounded = roundHalfEven(value, maxDecimals);
    QString text = QString::number(std::fabs(rounded), 'f', maxDecimals);
    if (maxDecimals > minDecimals) {
        // Optional decimals drop their trailing zeros.
        qsizetype end = text.size();
        const qsizetype dot = text.indexOf(u'.');
        while (end > dot + 1 + minDecimals && text[end - 1] == u'0')
            --end;
        if (end == dot + 1)
            --end; // no decimals left: no point either
        text.truncate(end);
    }
    qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        dot = text.size();
    QString wholeText = text.left(dot);
    if (wholeText == QLatin1String("0") && minWholeDigits == 0)
        wholeText.clear();
    while (wholeText.size() < minWholeDigits)
        wholeText.prepend(u'0');
    text = wholeText + text.mid(dot);
    if (rounded < 0 && !text.isEmpty())
        text.prepend(u'-');
    return text;
}

QString formatNumberText(const QString &text, const QString &format)
{
    if (format.isEmpty())
        return text;
    const auto v = numberOf(text);
    return v ? formatNumber(*v, format) : text;
}

} // namespace kav

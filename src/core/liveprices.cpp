/*
 * Turns a LivePriceRecord into ten "|"-terminated fields and back; the parser reads by position,
 * so its order must match SerializePriceRecord's.
 */
#include "core/liveprices.h"

#include "core/numbertext.h"

#include <QStringList>

namespace kav {

QString SerializePriceRecord(const LivePriceRecord &r)
{
    const QStringList fields{QString::number(r.Token), r.Instrument, r.Symbol, QString::number(r.ExpSort),
                             QString::number(r.Strike), r.OptType, numberText(r.LTP), numberText(r.Qty),
                             numberText(r.AvgPrice), numberText(r.PL)};
    QString text;
    for (const QString &f : fields)
        text += f + u'|';
    return text;
}

LivePriceRecord ParsePriceRecord(const QString &text)
{
    // The trailing "|" leaves an eleventh, empty piece that is never read; a missing or
    // non-numeric field becomes 0 or an empty string.
    const QStringList f = text.split(u'|');
    auto field = [&f](int i) { return i < f.size() ? f.at(i) : QString(); };
    LivePriceRecord r;
    r.Token = field(0).toInt();
    r.Instrument = field(1);
    r.Symbol = field(2);
    r.ExpSort = field(3).toInt();
    r.Strike = field(4).toInt();
    r.OptType = field(5);
    r.LTP = field(6).toDouble();
    r.Qty = field(7).toDouble();
    r.AvgPrice = field(8).toDouble();
    r.PL = field(9).toDouble();
    return r;
}

} // namespace kav

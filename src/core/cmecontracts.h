#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace kav {

// Root symbol of a CME or CBOT contract -> its scaling line "Symbol,StrikeDivide,PriceDivide,
// QtyMultiply", kept in the order the entries came (the contract file is written in that order).
// Keys are compared exactly, with letter case.
class CMEContracts {
public:
    bool contains(const QString &symbol) const { return m_text.contains(symbol); }
    QString value(const QString &symbol) const { return m_text.value(symbol); }
    // A key that is there already is taken out first: the entry moves to the end.
    void insert(const QString &symbol, const QString &text)
    {
        remove(symbol);
        m_order << symbol;
        m_text.insert(symbol, text);
    }
    void remove(const QString &symbol)
    {
        if (m_text.remove(symbol) > 0)
            m_order.removeOne(symbol);
    }
    const QStringList &keys() const { return m_order; }
    // The scaling lines in the map's order.
    QStringList values() const
    {
        QStringList out;
        for (const QString &k : m_order)
            out << m_text.value(k);
        return out;
    }
    int size() const { return int(m_order.size()); }
    bool isEmpty() const { return m_order.isEmpty(); }

    // Set once the contract file has been read in this run; later reads add nothing.
    bool loaded = false;

private:
    QStringList m_order;
    QHash<QString, QString> m_text;
};

} // namespace kav

#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <map>

namespace kav {

// Root symbol of a CME or CBOT contract -> its scaling line "Symbol,StrikeDivide,PriceDivide,
// QtyMultiply", kept in the order the entries came (the contract file is written in that order).
// Keys are compared exactly, with letter case.
class CMEContracts {
public:
    bool contains(const QString &symbol) const { return m_entries.contains(symbol); }
    QString value(const QString &symbol) const
    {
        const auto it = m_entries.constFind(symbol);
        return it == m_entries.cend() ? QString() : it->text;
    }
    // A key that is there already is taken out first: the entry moves to the end.
    void insert(const QString &symbol, const QString &text)
    {
        remove(symbol);
        const qint64 at = m_next++;
        m_order.emplace(at, symbol);
        m_entries.insert(symbol, Entry{text, at});
    }
    void remove(const QString &symbol)
    {
        const auto it = m_entries.constFind(symbol);
        if (it == m_entries.cend())
            return;
        m_order.erase(it->at);
        m_entries.erase(it);
    }
    QStringList keys() const
    {
        QStringList out;
        out.reserve(qsizetype(m_order.size()));
        for (const auto &[at, key] : m_order)
            out << key;
        return out;
    }
    // The scaling lines in the map's order.
    QStringList values() const
    {
        QStringList out;
        out.reserve(qsizetype(m_order.size()));
        for (const auto &[at, key] : m_order)
            out << m_entries.value(key).text;
        return out;
    }
    int size() const { return int(m_order.size()); }
    bool isEmpty() const { return m_order.empty(); }

    // Set once the contract file has been read in this run; later reads add nothing.
    bool loaded = false;

private:
    struct Entry {
        QString text;
        qint64 at = 0; // place in the order
    };
    // Replacing a key costs a hash look-up and a tree step, not a walk of the list: a contract
    // file may name a symbol many times.
    QHash<QString, Entry> m_entries;
    std::map<qint64, QString> m_order;
    qint64 m_next = 0;
};

} // namespace kav

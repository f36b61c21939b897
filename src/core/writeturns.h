#pragma once

#include "core/database.h"
#include "core/userinterface.h"

#include <deque>
#include <exception>

namespace kav {

// The user interface the context hands out. A box that only tells (an OK box) while a
// transaction is open waits for the write's end, so it never stands in the middle of a write. A
// yield still made while one is open (a question, a progress turn) is held: the user's input
// waits for the next yield outside any transaction, and a transaction level opened meanwhile (by
// a timer, a socket or a box's own loop) is refused instead of joining the open write, where a
// rollback of that write would take it along.
class WriteTurnsUserInterface final : public UserInterface {
public:
    WriteTurnsUserInterface(UserInterface &inner, Database &db, Database &dbSEC)
        : m_inner(inner), m_db(db), m_dbSEC(dbSEC)
    {
        for (Database *d : {&m_db, &m_dbSEC})
            d->setWriteEndedListener([this] {
                if (!writeOpen() && m_holds == 0)
                    tellWaiting();
            });
    }
    ~WriteTurnsUserInterface() override
    {
        m_db.setWriteEndedListener({});
        m_dbSEC.setWriteEndedListener({});
    }
    WriteTurnsUserInterface(const WriteTurnsUserInterface &) = delete;
    WriteTurnsUserInterface &operator=(const WriteTurnsUserInterface &) = delete;

    MsgAnswer messageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title,
                         int defaultButton) override
    {
        if (buttons == MsgButtons::Ok && (writeOpen() || m_holds > 0)) {
            m_waiting.push_back({text, icon, title, defaultButton});
            return MsgAnswer::Ok;
        }
        tellWaiting(); // what was told before comes first
        const Database::HeldYield held(m_db), heldSEC(m_dbSEC);
        return m_inner.messageBox(text, buttons, icon, title, defaultButton);
    }
    void setStatus(int panel, const QString &text) override { m_inner.setStatus(panel, text); }
    QString status(int panel) const override { return m_inner.status(panel); }
    void processEvents() override
    {
        if (!writeOpen()) {
            m_inner.processEvents();
            return;
        }
        processEventsHoldingInput();
    }
    void processEventsHoldingInput() override
    {
        const Database::HeldYield held(m_db), heldSEC(m_dbSEC);
        m_inner.processEventsHoldingInput();
    }
    QString inputBox(const QString &prompt, const QString &title, const QString &defaultText) override
    {
        tellWaiting();
        const Database::HeldYield held(m_db), heldSEC(m_dbSEC);
        return m_inner.inputBox(prompt, title, defaultText);
    }
    QString openFileName(const QString &title, const QString &startFolder, const QString &fileName,
                         const QString &filter) override
    {
        tellWaiting();
        const Database::HeldYield held(m_db), heldSEC(m_dbSEC);
        return m_inner.openFileName(title, startFolder, fileName, filter);
    }

    void holdTold() override { ++m_holds; }
    void releaseTold() override
    {
        // Not while an exception unwinds: what waited is shown at the next box.
        if (--m_holds == 0 && !writeOpen() && std::uncaught_exceptions() == 0)
            tellWaiting();
    }

private:
    bool writeOpen() const { return m_db.inTransaction() || m_dbSEC.inTransaction(); }

    // The boxes that waited, in the order they were told. One told while these show waits its turn
    // behind them.
    void tellWaiting()
    {
        if (m_telling)
            return;
        m_telling = true;
        while (!m_waiting.empty()) {
            const Told t = m_waiting.front();
            m_waiting.pop_front();
            const Database::HeldYield held(m_db), heldSEC(m_dbSEC);
            m_inner.messageBox(t.text, MsgButtons::Ok, t.icon, t.title, t.defaultButton);
        }
        m_telling = false;
    }

    struct Told {
        QString text;
        MsgIcon icon;
        QString title;
        int defaultButton;
    };
    std::deque<Told> m_waiting;
    bool m_telling = false;
    int m_holds = 0;

    UserInterface &m_inner;
    Database &m_db;
    Database &m_dbSEC;
};

} // namespace kav

#pragma once

#include "core/database.h"
#include "core/userinterface.h"

namespace kav {

// The user interface the context hands out. A yield made while a transaction is open is held:
// the user's input waits for the next yield outside any transaction, and a transaction level
// opened meanwhile (by a timer, a socket or a box's own loop) is refused instead of joining the
// open write, where a rollback of that write would take it along.
class WriteTurnsUserInterface final : public UserInterface {
public:
    WriteTurnsUserInterface(UserInterface &inner, Database &db, Database &dbSEC)
        : m_inner(inner), m_db(db), m_dbSEC(dbSEC)
    {
    }

    MsgAnswer messageBox(const QString &text, MsgButtons buttons, MsgIcon icon, const QString &title,
                         int defaultButton) override
    {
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
        const Database::HeldYield held(m_db), heldSEC(m_dbSEC);
        return m_inner.inputBox(prompt, title, defaultText);
    }
    QString openFileName(const QString &title, const QString &startFolder, const QString &fileName,
                         const QString &filter) override
    {
        const Database::HeldYield held(m_db), heldSEC(m_dbSEC);
        return m_inner.openFileName(title, startFolder, fileName, filter);
    }

private:
    bool writeOpen() const { return m_db.inTransaction() || m_dbSEC.inTransaction(); }

    UserInterface &m_inner;
    Database &m_db;
    Database &m_dbSEC;
};

} // namespace kav

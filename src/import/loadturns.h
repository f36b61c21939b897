#pragma once

#include "core/userinterface.h"

#include <QElapsedTimer>
#include <QString>

namespace kav {

// The window's turns during a long step of a load that has no progress of its own (the reading of
// a big file, the making of many sheets): at most one every few milliseconds, so that the turns
// cost nothing beside the work and the window never waits long for one.
class LoadTurns {
public:
    explicit LoadTurns(UserInterface &ui) : m_ui(ui) { m_sinceTurn.start(); }

    bool due() const { return m_sinceTurn.elapsed() >= kTurnMs; }
    // A turn when one is due; `panel1` (when given) is what the step is at.
    void turn(const QString &panel1 = QString())
    {
        if (!due())
            return;
        if (!panel1.isEmpty())
            m_ui.setStatus(1, panel1);
        m_ui.processEvents();
        m_sinceTurn.restart();
    }

private:
    static constexpr qint64 kTurnMs = 20;
    UserInterface &m_ui;
    QElapsedTimer m_sinceTurn;
};

} // namespace kav

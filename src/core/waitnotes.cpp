/*
 * Keeps the work's panel 1 text aside while notes of who waits show there: the latest note is on
 * screen, status(1) still answers the kept text, and it comes back once the last note ends.
 */
#include "core/waitnotes.h"

#include <algorithm>

namespace kav {

void WaitNotesUserInterface::waitFor(const QString &who, const QString &what)
{
    // The first note saves what the panel showed, so show() can put it back when the list empties.
    if (m_notes.isEmpty())
        m_panel1 = m_inner.status(1);
    const QString text = who + QStringLiteral(" waits for : ") + what;
    const auto it = std::find_if(m_notes.begin(), m_notes.end(), [&](const auto &n) { return n.first == who; });
    // A repeat wait by the same who replaces its note and moves it last, so it is the one shown.
    if (it != m_notes.end())
        m_notes.erase(it);
    m_notes.append({who, text});
    show();
}

void WaitNotesUserInterface::endWait(const QString &who)
{
    const auto it = std::find_if(m_notes.begin(), m_notes.end(), [&](const auto &n) { return n.first == who; });
    if (it == m_notes.end())
        return;
    m_notes.erase(it);
    show();
}

bool WaitNotesUserInterface::waiting(const QString &who) const
{
    return std::any_of(m_notes.begin(), m_notes.end(), [&](const auto &n) { return n.first == who; });
}

void WaitNotesUserInterface::setStatus(int panel, const QString &text)
{
    if (panel != 1 || m_notes.isEmpty()) {
        m_inner.setStatus(panel, text);
        return;
    }
    m_panel1 = text;
}

QString WaitNotesUserInterface::status(int panel) const
{
    return panel == 1 && !m_notes.isEmpty() ? m_panel1 : m_inner.status(panel);
}

void WaitNotesUserInterface::show()
{
    m_inner.setStatus(1, m_notes.isEmpty() ? m_panel1 : m_notes.last().second);
}

} // namespace kav

#pragma once

#include "book/sheetparameters.h"
#include "book/shownsheetvaluation.h"
#include "support/valuationfixture.h"

#include <QList>

namespace kav::test {

// The valuation fixture with the shown sheet's engines: the valuation of the sheet on screen
// (which is also the view of the revaluation and the rebuild) and the parameter commits. The
// hooks record what the sheet window would be asked to do.
class ShownSheetFixture : public ValuationFixture {
public:
    explicit ShownSheetFixture(QDateTime now = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0)));

    ShownSheetValuation &shown() { return m_shown; }
    ShownSheetState &state() { return m_shown.state(); }
    SheetParameterCommits &commits() { return m_commits; }

    // Puts a sheet on screen as opening it does: the boxes and the values kept from its row and
    // its symbol's script master row.
    void show(const QString &sheet);
    // Types a text into a box and commits it.
    void commit(ParameterBox box, const QString &text);

    // The sheet choice switched off and on again, in order (false, true, ...).
    QList<bool> sheetChoice;
    int flagSets = 0;
    int shownRefreshes = 0;
    bool mainLoaded = true;
    bool online = false;

private:
    ShownSheetValuation m_shown;
    SheetParameterCommits m_commits;
};

} // namespace kav::test

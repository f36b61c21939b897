#pragma once

#include "core/ui/resizecontrols.h"
#include "shell/columnprofiles.h"
#include "shell/gridedits.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QAction;
class QMenuBar;
class QToolButton;

namespace kav {

class AppContext;
class DocumentOpener;
class FlexGrid;
class Session;
class SheetRevaluation;
class frmColProfile;

// What the portfolio list needs of the program around it: the sheet window and the main window.
class PortfolioListHost {
public:
    virtual ~PortfolioListHost() = default;
    // Shows the sheet in the sheet window (`frmSheetList.LoadForm` with its `txtSymbol` set).
    virtual void openSheet(const QString &sheet) = 0;
    // The sheet window, nullptr while there is none.
    virtual QWidget *sheetWindow() = 0;
    // The main window's layout (`MDIForm_Resize`).
    virtual void layoutMainWindow() = 0;
    // The end of F12: the days-reduce question of the sheet window.
    virtual void DaysReducePopUp() = 0;
    // A sheet was deleted from the list: the sheet window lets go of it.
    virtual void sheetDeleted(const QString &sheet) = 0;
    // The new-sheet window, as the list opens it (the equity load date stays the symbol's).
    virtual void newSheet() = 0;
    // The corporate action window.
    virtual void corporateAction() = 0;
    // The strike grid's profile was saved: the sheet window fills its grids again.
    virtual void strikeProfileSaved() = 0;
    virtual void QuitApplication() = 0;
    // The sheet window as the list's edits reach it (nullptr: none).
    virtual SheetWindowRefresh *sheetWindowRefresh() = 0;
    // The main window has a current child window (the list fills its rows only then).
    virtual bool hasActiveChild() = 0;
    // The list is the main window's active child (the live VAR runs only then).
    virtual bool listIsActiveChild() = 0;
};

// The portfolio list (`Form1`, "SheetList" in menus): every working sheet with its figures,
// subtotals per symbol and the grand total; Enter or a double click opens a sheet in the sheet
// window; Days, Market, IntRate (and under Common IV the volatilities) are typed in place.
class Form1 : public QWidget {
    Q_OBJECT
public:
    Form1(Session &session, SheetRevaluation &revaluation, PortfolioListHost *host = nullptr,
          QWidget *parent = nullptr);
    ~Form1() override;

    // The window's load: column widths, the status bar's second panel, the profile's look, the
    // first fill. The working tables are filled before it.
    void Form_Load();

    // Refills the whole list. False with the reason when the query fails (the grid then stays
    // as it was, emptied).
    bool RefreshFlexGrid(QString *error = nullptr);
    void ColorFlexGrid();
    void SortAndShow(int summary);
    // Puts the cursor on a sheet's row.
    void selectsheet(const QString &sheet);
    void mnuNew_Click();
    void mnuOpen_Click();
    void mnuDelete_Click();
    void mnuBonusSplit_Click();
    void OpenSelectedSheet();
    void HiddenF11_Click();
    void HiddenF12_Click();
    void mnuColumnProfile_Click();
    void mnuColumnProfileStrikeList_Click();
    void mnuContractDetails_Click();
    // The export button: the list's shown columns into a workbook in Outputs, opened on the desktop.
    void chkExcelSave_Click();
    // Where the saved workbook is opened (the desktop's program unless a test says otherwise).
    void setDocumentOpener(DocumentOpener *opener) { m_opener = opener; }
    void mnuLockWorkSpace_Click();
    void mnuAbout_Click();
    void mnuWatsNew_Click();
    // The window lost the focus: its live columns become `colproForm1`.
    void Form_LostFocus();
    void Form_Activate();
    // The colour and font window applied its profiles.
    void profilesApplied();
    // The program around the list; nullptr leaves the list on its own (as when the program ends).
    void setHost(PortfolioListHost *host) { m_host = host; }

    FlexGrid *grid() const { return MSHFlexGrid2; }
    QMenuBar *menuBar() const { return m_bar; }
    QAction *action(const QString &name) const;
    PortfolioListEdits &edits() { return m_edits; }

    // True while the list holds the main window's full height (F12).
    bool F2 = false;

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenu();
    void openColumnProfile(ColumnProfileKind kind);
    void profileSaved(ColumnProfileKind kind);
    int headerCol(const QString &header) const;
    void beforeEdit(int row, int col, bool *cancel);
    void afterEdit(int row, int col);
    void keyUp(int key, Qt::KeyboardModifiers modifiers);
    QWidget *frame() const;
    QWidget *sheetFrame() const;
    // The grid as tab/CR LF text: every row, the columns wider than 0.
    QString exportText() const;

    Session &m_session;
    AppContext &m_ctx;
    PortfolioListHost *m_host;
    PortfolioListEdits m_edits;
    FlexGrid *MSHFlexGrid2 = nullptr;
    QToolButton *chkExcelSave = nullptr;
    DocumentOpener *m_opener;
    QMenuBar *m_bar = nullptr;
    QString m_editOld;
    bool m_skipKeyUp = false;
    bool m_refilling = false;
    // False while the grid's focus is away in a box of the list's own that changes nothing.
    bool m_focusBackRefills = true;
    bool m_watchingFrame = false;
    // "&FitToScreen": the list scales its controls as the sheet window does (its grid keeps its font).
    ControlScaling m_scaling;
    ResizableWindow m_resizable;
};

} // namespace kav

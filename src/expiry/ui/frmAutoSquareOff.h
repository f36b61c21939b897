#pragma once

#include "expiry/squareoff.h"
#include "expiry/ui/frmCreateCurrentMonthPortfolios.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kav {

class AppContext;
class FlexGrid;
class SheetRevaluation;
class TradeImport;

// "Auto Square Off/Close Out": picks an expiry date, lists the sheets expiring on it and the
// later sheets of the chosen one's symbol, and rolls the later sheets into the expiring one by
// the chosen method; with "&ALL" one expiring sheet after another.
class frmAutoSquareOff : public QDialog {
    Q_OBJECT
public:
    frmAutoSquareOff(AppContext &ctx, TradeImport &import, SheetRevaluation &revaluation, QWidget *parent = nullptr);
    ~frmAutoSquareOff() override;

    // The window's start: the date of the month's busiest expiry, then the fill.
    void Form_Load();
    void FillAutoSqareOff();
    void FillAutoSqareOff2();
    void comExpirySheet_Click();
    void FillForManual(const QString &expiringSheet, const QString &firstLaterSheet);
    void FittoSizeFlex();
    void cmdCreateCurrentMonthPortfolios_Click();
    void txtBhavcopyPath_DblClick();
    void cmdSquareOff_Click();

    // The file dialog of the bhavcopy path (folder and proposed name, filter); the program's is
    // a QFileDialog. Answers the chosen path, empty when cancelled.
    std::function<QString(const QString &proposed, const QString &filter)> chooseFile;

    SquareOffMethod method() const;
    SquareOffInputs inputs() const;
    // The create-portfolios dialog while the offer shows it.
    frmCreateCurrentMonthPortfolios *offerDialog() const { return m_offer; }

    bool closing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void methodClicked();
    QDate date() const;
    QString currentExpiringSheet() const;
    void refreshIfShown(const QString &sheet);
    void removeCurrentExpiringSheet();
    // With "&ALL": makes current the expiring sheet of the next pass (the current one when it
    // has not had its pass, else the first in the list that has not), removing currency and
    // interest-rate sheets on the way; false when every entry has had its pass.
    bool takeNextExpiringSheet(const QSet<QString> &done);

    AppContext &m_ctx;
    TradeImport &m_import;
    SquareOff m_engine;
    QPointer<frmCreateCurrentMonthPortfolios> m_offer;
    bool m_closing = false;
    bool m_filling = false;

    QLabel *lblExpiry = nullptr;
    QDateEdit *DTPicker1 = nullptr;
    QComboBox *comExpirySheet = nullptr;
    QListWidget *lstSheets = nullptr;
    QCheckBox *chkFutures = nullptr;
    QCheckBox *chkOptions = nullptr;
    QPushButton *cmdCreateCurrentMonthPortfolios = nullptr;
    QCheckBox *chkAll = nullptr;
    QGroupBox *frmMethod = nullptr;
    QRadioButton *optClose = nullptr;
    QRadioButton *optAvg = nullptr;
    QRadioButton *optLIFO = nullptr;
    QRadioButton *optManual = nullptr;
    QRadioButton *optExpenseOnly = nullptr;
    QLineEdit *txtBhavcopyPath = nullptr;
    QLabel *lblBhavCopy = nullptr;
    FlexGrid *MSHFlexGrid1 = nullptr;
    QPushButton *cmdSquareOff = nullptr;
    QPushButton *cmdExit = nullptr;
};

// The sheet window's "Auto Square Off On Expiry": the one window, modeless, owned by `owner`.
frmAutoSquareOff *ShowAutoSquareOff(AppContext &ctx, TradeImport &import, SheetRevaluation &revaluation,
                                    QWidget *owner);

} // namespace kav

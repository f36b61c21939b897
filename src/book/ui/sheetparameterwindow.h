#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QDateEdit;
class QLineEdit;
class QPushButton;

namespace kav {

class AppContext;
class Calendar;
class DayDecrement;
class SheetBook;
class SheetRevaluation;
class SheetWindowLink;

// The engines the sheet windows of this folder work with.
struct SheetEditEngines {
    SheetBook &sheets;
    SheetRevaluation &revaluation;
    DayDecrement &days;
    const Calendar &calendar;
};

// The texts the parameter boxes open with, from the middle strike to the put volatility.
struct SheetBoxTexts {
    const char *middle, *up, *down, *priceDiff, *intRate, *callIV, *putIV;
};

// The parameter boxes' values once their checks passed. The rate has no check of its own: it is
// empty when the box holds no number.
struct SheetBoxValues {
    double middle = 0, callIV = 0, putIV = 0, strikeStep = 0;
    int below = 0, above = 0;
    std::optional<double> intRate;
    QString intRateText;
    QString expiry, createdOn, name; // the dates as sheets store them
};

// The shape the new-sheet and the modify window share: the boxes of a sheet's parameters with
// their checks, OK and Exit, Escape closing, a fixed size centred on the screen, and the close
// that lets queued work finish. Each window adds its own choice of sheet and its own OK.
class SheetParameterWindow : public QWidget {
    Q_OBJECT
public:
    virtual void cmdOK_Click() = 0;
    bool closing() const { return m_closing; }

protected:
    SheetParameterWindow(AppContext &ctx, SheetEditEngines engines, SheetWindowLink &sheetWindow,
                         const char *objectName, const char *title, QWidget *parent);

    // The controls, each made where the window wants it in its tab order.
    QLineEdit *makeBox(const char *name, const QString &text, int maxLength, bool numeric);
    QDateEdit *makeDate(const char *name);
    // A date box that may show no date (a sheet whose stored date is empty or not a date): blank
    // until the user picks or types one, starting from today.
    void allowNoDate(QDateEdit *box);
    // Shows the date, or no date when it is not a date the box can show.
    static void setDateOrNone(QDateEdit *box, const QDate &date);
    // The date a box shows; not valid when it shows none.
    static QDate dateOf(const QDateEdit *box);
    void makeSymbolBox();
    // The expiry and load dates, then the name and the numeric boxes.
    void makeParameterBoxes(const SheetBoxTexts &texts);
    void makeOkExit();
    // OK, Exit and Escape wired.
    void wireOkExit();
    // After Form_Load: the size the layout asks for, fixed, in the middle of the screen.
    void fixSizeAndCentre();

    // Shows `message` and puts the focus on `focus`; false.
    bool refuse(const QString &message, QWidget *focus);
    // The boxes' checks in their order; the two strike counts named `upName` and `downName`.
    bool checkBoxes(const QString &upName, const QString &downName);
    SheetBoxValues boxValues() const;
    // The fields a sheet record shares with the boxes, once their checks passed. False with the
    // reason when the rate box holds no number. The new sheet calls the strike step `strikeStep`,
    // the modification `priceDiff`; only the new sheet takes the middle strike.
    template <class Record>
    bool takeBoxes(Record &r, QString *error) const
    {
        const SheetBoxValues v = boxValues();
        if (!v.intRate) {
            *error = QStringLiteral("Interest Rate is not a number: ") + v.intRateText;
            return false;
        }
        r.callIV = v.callIV;
        r.putIV = v.putIV;
        r.below = v.below;
        r.above = v.above;
        r.intRate = *v.intRate;
        r.expiry = v.expiry;
        r.createdOn = v.createdOn;
        r.name = v.name;
        if constexpr (requires { r.priceDiff; })
            r.priceDiff = v.strikeStep;
        else
            r.strikeStep = v.strikeStep;
        if constexpr (requires { r.middle; })
            r.middle = v.middle;
        return true;
    }
    // Logs `why` with `tag` and shows it as an error; false.
    bool showError(const QString &why, const QString &tag);

    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    AppContext &m_ctx;
    SheetEditEngines m_engines;
    SheetWindowLink &m_sheetWindow;

    QLineEdit *txtSymbol = nullptr;
    QDateEdit *txtDate = nullptr;
    QDateEdit *txtStartDate = nullptr;
    QLineEdit *txtName = nullptr;
    QLineEdit *txtMiddle = nullptr;
    QLineEdit *txtUp = nullptr;
    QLineEdit *txtDown = nullptr;
    QLineEdit *txtPriceDiff = nullptr;
    QLineEdit *txtIntRate = nullptr;
    QLineEdit *txtCallIV = nullptr;
    QLineEdit *txtPutIV = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdExit = nullptr;

private:
    bool m_closing = false;
};

} // namespace kav

/*
 * A dialog that edits the intraday day-decrement settings for one market, chosen as NFO or NCD,
 * together with the live VAR percentages. Form_Load always opens on today's date, on NFO, and on
 * the NFO times and steps. cmdOK_Click checks the steps, both percentages and, when auto decrement
 * is on, that the start and end times differ, and then stores the VAR fields and the on/off flag.
 * When auto decrement is on, it also gives DayDecrement the date, clears that market's last step,
 * stores the times and steps, logs what CheckDayDecrementTimes reports, recalculates and applies
 * the decrement. Finally it saves the settings file. The two helpers convert times between
 * hours.minutes numbers and QTime.
 */
#include "book/ui/frmDaysDecement.h"

#include "core/ui/boxfocus.h"
#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/ui/singlewindow.h"

#include "book/daystoexpiry.h"
#include "core/context.h"
#include "core/typednumber.h"
#include "core/rounding.h"
#include "store/settings.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace kav {

namespace {

// A settings time (hours.minutes, 15.3 is 15:30) as a clock time.
QTime clockTime(double hourMin)
{
    // The whole part of the number gives the hours, and the fraction times 100 gives the minutes.
    // The minutes are rounded rather than truncated, because a binary fraction such as 0.3 could
    // otherwise land one minute off. A result that is not a valid time, such as 24.00 or 9.75,
    // falls back to 00:00.
    const double normal = NormalizeHourMin(settingsDoubleText(hourMin));
    const double hours = std::trunc(normal);
    const int minutes = int(roundHalfEven((normal - hours) * 100.0));
    const QTime t(int(hours), minutes);
    return t.isValid() ? t : QTime(0, 0);
}

// A clock time written "HH.mm" and read as a number: 09:15 gives 9.15.
double hourMinOf(const QTime &t)
{
    return QLocale::c().toString(t, QStringLiteral("HH.mm")).toDouble();
}

} // namespace

frmDaysDecement::frmDaysDecement(AppContext &ctx, DayDecrement &decrement, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_decrement(decrement)
{
    setObjectName(QStringLiteral("frmDaysDecement"));
    setWindowTitle(QStringLiteral("DaysDecrement"));
    auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    frmDayDecrement = new QGroupBox(QStringLiteral("Days Decrement"), this);
    named(frmDayDecrement, "frmDayDecrement");
    chkAutoDecrementDays = new QCheckBox(QStringLiteral("Auto Decrement Days"), frmDayDecrement);
    named(chkAutoDecrementDays, "chkAutoDecrementDays");
    lblDate = new QLabel(QStringLiteral("Date"), frmDayDecrement);
    named(lblDate, "lblDate");
    txtDate = new QDateEdit(frmDayDecrement);
    typeIntoClickedPart(txtDate);
    named(txtDate, "txtDate");
    // A fixed C locale and a dd/MM/yyyy format give the same date layout whatever the system
    // locale is.
    txtDate->setLocale(QLocale::c());
    txtDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    txtDate->setCalendarPopup(true);
    Label1 = new QLabel(QStringLiteral("&Start Time(24 hr)"), frmDayDecrement);
    named(Label1, "Label1");
    txtStartTime = new QTimeEdit(frmDayDecrement);
    named(txtStartTime, "txtStartTime");
    Label2 = new QLabel(QStringLiteral("&End Time(24 hr)"), frmDayDecrement);
    named(Label2, "Label2");
    txtEndTime = new QTimeEdit(frmDayDecrement);
    named(txtEndTime, "txtEndTime");
    for (QTimeEdit *t : {txtStartTime, txtEndTime}) {
        t->setLocale(QLocale::c());
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        typeIntoClickedPart(t);
    }
    Label3 = new QLabel(QStringLiteral("Ste&ps in Minutes"), frmDayDecrement);
    named(Label3, "Label3");
    // These starting texts are replaced by Form_Load with the stored values.
    txtSteps = new QLineEdit(QStringLiteral("15"), frmDayDecrement);
    named(txtSteps, "txtSteps");
    Label1->setBuddy(txtStartTime);
    Label2->setBuddy(txtEndTime);
    Label3->setBuddy(txtSteps);

    Frame1 = new QGroupBox(QStringLiteral("Market"), frmDayDecrement);
    named(Frame1, "Frame1");
    optNFO = new QRadioButton(QStringLiteral("NFO"), Frame1);
    named(optNFO, "optNFO");
    optNCD = new QRadioButton(QStringLiteral("NCD"), Frame1);
    named(optNCD, "optNCD");
    auto *market = new QHBoxLayout(Frame1);
    market->addWidget(optNFO);
    market->addWidget(optNCD);

    auto *days = new QGridLayout(frmDayDecrement);
    days->addWidget(chkAutoDecrementDays, 0, 0, 1, 2);
    days->addWidget(lblDate, 1, 0);
    days->addWidget(txtDate, 1, 1);
    days->addWidget(Label1, 2, 0);
    days->addWidget(txtStartTime, 2, 1);
    days->addWidget(Label2, 3, 0);
    days->addWidget(txtEndTime, 3, 1);
    days->addWidget(Label3, 4, 0);
    days->addWidget(txtSteps, 4, 1);
    days->addWidget(Frame1, 5, 0, 1, 2);

    frmVAR = new QGroupBox(QStringLiteral("VAR Settings"), this);
    named(frmVAR, "frmVAR");
    chkCalcVAR = new QCheckBox(QStringLiteral("Calculate LiveVAR"), frmVAR);
    named(chkCalcVAR, "chkCalcVAR");
    Label4 = new QLabel(QStringLiteral("&Market %"), frmVAR);
    named(Label4, "Label4");
    txtPriceDiff = new QLineEdit(QStringLiteral("10"), frmVAR);
    named(txtPriceDiff, "txtPriceDiff");
    Label5 = new QLabel(QStringLiteral("IV %"), frmVAR);
    named(Label5, "Label5");
    txtIVDiff = new QLineEdit(QStringLiteral("0"), frmVAR);
    named(txtIVDiff, "txtIVDiff");
    Label4->setBuddy(txtPriceDiff);
    auto *var = new QGridLayout(frmVAR);
    var->addWidget(chkCalcVAR, 0, 0, 1, 2);
    var->addWidget(Label4, 1, 0);
    var->addWidget(txtPriceDiff, 1, 1);
    var->addWidget(Label5, 2, 0);
    var->addWidget(txtIVDiff, 2, 1);

    cmdOK = new QPushButton(QStringLiteral("&OK"), this);
    named(cmdOK, "cmdOK");
    cmdOK->setDefault(true);
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    named(cmdExit, "cmdExit");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdExit);

    auto *main = new QVBoxLayout(this);
    main->addWidget(frmDayDecrement);
    main->addWidget(frmVAR);
    main->addLayout(buttons);

    connect(cmdOK, &QPushButton::clicked, this, &frmDaysDecement::cmdOK_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    // Enter anywhere is the default button; Escape is Exit.
    for (QLineEdit *box : {txtSteps, txtPriceDiff, txtIVDiff})
        connect(box, &QLineEdit::returnPressed, cmdOK, &QPushButton::click);
    clickOnEscape(this, cmdExit);

    // The settings are loaded before the size is fixed, so the size hint reflects the filled-in
    // widgets.
    Form_Load();
    setFixedSize(sizeHint());
}

void frmDaysDecement::Form_Load()
{
    const Settings &s = m_ctx.settings;
    // The date is not read from the settings; every opening starts at the clock's today.
    txtDate->setDate(m_ctx.clock.today());
    // NFO is always selected on opening, and only the NFO times and steps are loaded, even when
    // NCD was the market saved last.
    optNFO->setChecked(true);
    txtStartTime->setTime(clockTime(s.dblAutoDecrementDaysStartTimeNFO));
    txtEndTime->setTime(clockTime(s.dblAutoDecrementDaysEndTimeNFO));
    txtSteps->setText(QString::number(s.lngAutoDecrementDaysStepsTimeNFO));
    txtPriceDiff->setText(s.strVARMktStep);
    txtIVDiff->setText(s.strVARIVStep);
    chkAutoDecrementDays->setChecked(s.intAutoDecrementDays == 1);
    // The stored flag is text: any non-zero integer checks the box, and text that is not a number
    // reads as 0.
    chkCalcVAR->setChecked(s.strCalcVAR.trimmed().toInt() != 0);
}

// An empty message only moves the focus. Text is selected only when the box is a line edit, so a
// time edit just receives the focus. The result is always false.
bool frmDaysDecement::refuse(QWidget *box, const QString &message)
{
    if (!message.isEmpty())
        m_ctx.ui.messageBox(message, MsgButtons::Ok, MsgIcon::Exclamation, windowTitle());
    box->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(box))
        edit->selectAll();
    return false;
}

void frmDaysDecement::cmdOK_Click()
{
    const WindowWork work(*this);
    const bool autoDecrement = chkAutoDecrementDays->isChecked();
    // A step that is to be used is a whole number of minutes within a day: 0 would divide the
    // day by nothing, and more than a day adds up past the minutes a clock has.
    const NumberRange stepRange{1, 24 * 60, true};
    // The live value at risk moves the market and the volatilities by these percentages up and
    // down: past 100 a price or a volatility would go below nothing.
    const NumberRange percentRange{-100, 100};
    // When the steps text yields no number, the box is refused without a message: it only gets the
    // focus with its text selected.
    const auto typedSteps = typedNumberOf(txtSteps->text());
    if (!typedSteps) {
        refuse(txtSteps);
        return;
    }
    // The value is rounded half to even before the range check, so 14.5 becomes 14 and 15.5
    // becomes 16. The range is enforced only while auto decrement is on, and the steps are stored
    // only in that case too.
    const double steps = roundHalfEven(*typedSteps);
    if (autoDecrement && !stepRange.holds(steps)) {
        refuse(txtSteps, stepRange.refusal(QStringLiteral("Steps in Minutes")));
        return;
    }
    // Both percentages are checked whether or not auto decrement is on. Unreadable text only takes
    // the focus, while a number outside -100 to 100 also gets the range message.
    const std::pair<QLineEdit *, const char *> percents[] = {{txtPriceDiff, "Market %"}, {txtIVDiff, "IV %"}};
    for (const auto &[box, label] : percents) {
        const auto v = typedNumberOf(box->text());
        if (!v || !percentRange.holds(*v)) {
            refuse(box, v ? percentRange.refusal(QLatin1String(label)) : QString());
            return;
        }
    }
    // Only hours and minutes are compared, which matches the HH:mm display. Equal times are
    // refused only while auto decrement is on.
    if (autoDecrement && txtStartTime->time().hour() == txtEndTime->time().hour()
        && txtStartTime->time().minute() == txtEndTime->time().minute()) {
        m_ctx.ui.messageBox(QStringLiteral("Start Time and End Time must differ"), MsgButtons::Ok,
                            MsgIcon::Exclamation, windowTitle());
        // The message was already shown above, so the refusal only moves the focus.
        refuse(txtEndTime);
        return;
    }

    Settings &s = m_ctx.settings;
    // The percentages are stored exactly as typed, so "10.0" stays "10.0" rather than being
    // normalised.
    s.strVARMktStep = txtPriceDiff->text();
    s.strVARIVStep = txtIVDiff->text();
    s.intAutoDecrementDays = autoDecrement ? 1 : 0;
    s.strCalcVAR = chkCalcVAR->isChecked() ? QStringLiteral("1") : QStringLiteral("0");

    if (s.intAutoDecrementDays == 1) {
        // The date is set and the market's last step is cleared before the new times are stored
        // and the steps are recalculated from them.
        m_decrement.setDayDecrementDate(txtDate->date());
        const bool nfo = optNFO->isChecked();
        const double start = hourMinOf(txtStartTime->time());
        const double end = hourMinOf(txtEndTime->time());
        if (nfo) {
            m_decrement.clearLastDayStep(DaySegment::NFO);
            s.dblAutoDecrementDaysStartTimeNFO = start;
            s.dblAutoDecrementDaysEndTimeNFO = end;
            s.lngAutoDecrementDaysStepsTimeNFO = int(steps);
        } else {
            m_decrement.clearLastDayStep(DaySegment::NCD);
            s.dblAutoDecrementDaysStartTimeNCD = start;
            s.dblAutoDecrementDaysEndTimeNCD = end;
            s.lngAutoDecrementDaysStepsTimeNCD = int(steps);
        }
        // Each line returned by the check is logged, but none of them stops the recalculation or
        // the save.
        for (const QString &line : CheckDayDecrementTimes(s))
            m_ctx.log.LogError(line, QStringLiteral("DAYSDECREMENTOK"));
        if (nfo) {
            // The settings fields passed here were assigned just above, so the recalculation uses
            // the times and steps from this click.
            m_decrement.CalcStepsOfDayDecrement(QStringLiteral("NFO"), s.dblAutoDecrementDaysStartTimeNFO,
                                                s.dblAutoDecrementDaysEndTimeNFO, s.lngAutoDecrementDaysStepsTimeNFO);
            m_decrement.ApplyDayDecrementNFO();
        } else {
            m_decrement.CalcStepsOfDayDecrement(QStringLiteral("NCD"), s.dblAutoDecrementDaysStartTimeNCD,
                                                s.dblAutoDecrementDaysEndTimeNCD, s.lngAutoDecrementDaysStepsTimeNCD);
            m_decrement.ApplyDayDecrementNCD();
        }
    }

    // The save runs whether or not auto decrement is on. A failure is logged and shown, the window
    // stays open, and a successful save shows no message.
    QString error;
    if (!WriteSettings(s, m_ctx.paths.settingsFile(), &error)) {
        m_ctx.log.LogError(error, QStringLiteral("DAYSDECREMENTOK"));
        m_ctx.ui.messageBox(SettingsNotSavedText(error), MsgButtons::Ok, MsgIcon::Critical,
                            windowTitle());
    }
}

void frmDaysDecement::closeEvent(QCloseEvent *event)
{
    // The flag is set before the base handler, so closing() is already true while the close is
    // being processed.
    m_closing = true;
    QWidget::closeEvent(event);
}

frmDaysDecement *ShowDaysDecrement(AppContext &ctx, DayDecrement &decrement, QWidget *owner)
{
    frmDaysDecement *window = ShowSingleWindow<frmDaysDecement>(owner, [&] { return new frmDaysDecement(ctx, decrement, owner); });
    return window;
}

} // namespace kav

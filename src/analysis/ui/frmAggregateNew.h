#pragma once

#include "core/ui/resizecontrols.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kav {

class AppContext;

// A column of the aggregate window: a frame drawn around its caption and controls, which lie in
// the window's grid in the rows of their labels. Shown or hidden, it shows or hides them.
class ColumnFrame : public QWidget {
    Q_OBJECT
public:
    // Its caption is a label of `parent`, made after the frame, as its controls are: they outlive it.
    explicit ColumnFrame(QWidget *parent);

    QString title() const;
    void setTitle(const QString &title);
    QLabel *caption() const { return m_caption; }
    // A control of the column, made after it; shown and hidden with it.
    void addMember(QWidget *control) { m_members.append(control); }
    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_caption = nullptr;
    QList<QWidget *> m_members;
};

// "Aggregate New": up to six sheets of a symbol side by side with a TOTAL column and a "Delta
// Neutral" frame; edited days, markets and common volatilities revalue the sheets today.
class frmAggregateNew : public QWidget {
    Q_OBJECT
public:
    static constexpr int kColumns = 6;

    // `fitToScreen`: the log-in's "&FitToScreen"; the window then scales its controls to the
    // screen and with each later size.
    frmAggregateNew(AppContext &ctx, const QString &shownSheet, QWidget *parent = nullptr, bool fitToScreen = false);

    void comSymbol_Click();
    void cmdProcess_Click();
    void ColorTextBoxes();

    // A box by its name and index ("txtBal", 6), or a frame by index; null when there is none.
    QLineEdit *box(const QString &name, int index = -1) const;
    ColumnFrame *frame(int index) const;
    QCheckBox *include(int index) const { return chkInclude[size_t(index)]; }
    QComboBox *symbols() const { return comSymbol; }
    QListWidget *sheets() const { return lstSheets; }
    bool closing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // What a shown column remembers of its sheet.
    struct Column {
        bool shown = false;
        QString sheet;
        double intRate = 0, expense = 0, futR = 0, optR = 0;
    };

    void Form_Load(const QString &shownSheet);
    void clearColumn(int i);
    void clearTotals();
    void txtDays_LostFocus(int i);
    void CalcAggregate();
    void showTotals(const std::array<bool, kColumns> &counted);
    double figure(const char *name, int i) const;
    void setFigure(const char *name, int i, double value, int decimals = 0);

    AppContext &m_ctx;
    QComboBox *comSymbol = nullptr;
    QListWidget *lstSheets = nullptr;
    QPushButton *cmdProcess = nullptr;
    QPushButton *cmdCalc1 = nullptr;
    QPushButton *cmdExit = nullptr;
    std::array<ColumnFrame *, kColumns + 1> Frame1{};
    QGroupBox *frmDN = nullptr;
    std::array<QCheckBox *, kColumns> chkInclude{};
    QHash<QString, QLineEdit *> m_boxes; // "txtBal#3"
    std::array<Column, kColumns> m_columns{};
    // The window's own resize protocol: it shares the log-in's choice and the screen with the
    // sheet window, not the sheet window's resize state.
    ControlScaling m_scaling;
    ResizableWindow m_resizable;
    bool m_closing = false;
    bool m_filling = false;
};

// "A&ggregate" (F4): the aggregate window of `owner`, opened maximised.
frmAggregateNew *ShowAggregate(AppContext &ctx, const QString &shownSheet, QWidget *owner, bool fitToScreen);

} // namespace kav

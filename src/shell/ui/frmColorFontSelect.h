#pragma once

#include "core/ui/boxfocus.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kav {

class AppContext;
class FlexGrid;

// "Color and Font Settings": shows one colour and font profile on samples, lets the user change
// its font, colours and spacings, and on "&Apply" writes that profile's file, reads all five
// again and tells the grids (profilesApplied). Nothing is stored before "&Apply".
class frmColorFontSelect : public QWidget {
    Q_OBJECT
public:
    explicit frmColorFontSelect(AppContext &ctx, QWidget *parent = nullptr);

    // Shows the named profile ("LongGain", "ShortLoss", "StrikeList", "SheetList", "TradeTrack").
    void selectProfile(const QString &profile);
    QString shownProfile() const;

    // The colour and font dialogs; tests put their own answers here. An invalid colour or no font
    // means the user cancelled.
    std::function<QColor(const QColor &start, QWidget *parent)> chooseColor;
    std::function<std::optional<QFont>(const QFont &start, QWidget *parent)> chooseFont;

    // The data line "&Apply" would write now.
    QString dataLineFromSamples() const;

    void cmdApply_Click();

    bool closing() const { return m_closing; }

signals:
    // After "&Apply" has read the profiles again: the grids restyle themselves.
    void profilesApplied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    enum Sample { SampleText, Call, Put, Long, Short, kSamples };

    void Combo1_Click();
    void FillSampleGrid();
    void paintSamples();
    void colourGridRows();
    void sizeSampleGrid();
    void fontClicked();
    void backColorClicked();
    void foreColorClicked(int sample);
    // Whether "&Apply" may write the samples: a spacing box or the font the reader would refuse
    // is told, and its box gets the focus.
    bool samplesUsable();

    AppContext &m_ctx;
    QComboBox *Combo1 = nullptr;
    QLineEdit *m_sample[kSamples] = {};       // Text1 .. Text5
    QPushButton *m_foreButton[kSamples] = {}; // Command1, Command4 .. Command7
    QLineEdit *Text6 = nullptr;
    QLineEdit *Text7 = nullptr;
    QLabel *m_spacingLabel[2] = {};
    QPushButton *Command2 = nullptr; // Font
    QPushButton *Command3 = nullptr; // Back Color
    FlexGrid *MSHFlexGrid1 = nullptr;
    QPushButton *cmdApply = nullptr;
    QPushButton *cmdExit = nullptr;

    QFont m_font;
    QString m_fontText;
    QColor m_back;
    QColor m_fore[kSamples];
    QColor m_lastDialogColor[kSamples];
    QString m_spacingBefore;
    TypedLetters m_typedLetters; // of the spacing boxes
    bool m_closing = false;
};

// The menu entry "Color and Font Settings" and the grids' "Color/Font": shows the one window
// (owned by `owner`) with the named profile chosen.
frmColorFontSelect *ShowColorFontSelect(AppContext &ctx, QWidget *owner, const QString &profile);

} // namespace kav

/*
 * Edits one of five colour and font profiles before it is stored. Changing Combo1 runs
 * Combo1_Click, which loads the chosen profile from m_ctx.colorFont into the working state
 * (m_font, m_fontText, m_back, m_fore). It then shows either all five samples, the spacing boxes
 * and the sample grid for a grid profile, or a single sample for LongGain and ShortLoss. The Font,
 * Back Color and Fore Color buttons ask through the replaceable chooseFont and chooseColor and
 * change only that working state, the samples and the grid. "&Apply" checks the state with
 * samplesUsable, writes one data line to the shown profile's file, reads all profiles back and
 * emits profilesApplied.
 */
#include "shell/ui/frmColorFontSelect.h"

#include "core/ui/windowwork.h"

#include "core/ui/singlewindow.h"

#include "core/context.h"
#include "core/ui/flexgrid.h"
#include "shell/colorfontprofiles.h"
#include "shell/ui/gridformats.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kav {

namespace {

// These three arrays follow the Sample enum order (SampleText, Call, Put, Long, Short). So Text4
// "4200" is the Long sample and Text5 "-4200" the Short one.
const char *const kSampleNames[] = {"Text1", "Text2", "Text3", "Text4", "Text5"};
const char *const kSampleTexts[] = {"Sample Text", "CALL", "PUT", "4200", "-4200"};
const char *const kForeButtonNames[] = {"Command1", "Command4", "Command5", "Command6", "Command7"};

// A colour is stored as the decimal number winFromColor returns for it.
QString colourText(const QColor &c) { return QString::number(winFromColor(c)); }

} // namespace

frmColorFontSelect::frmColorFontSelect(AppContext &ctx, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmColorFontSelect"));
    setWindowTitle(QStringLiteral("Color and Font Settings"));

    // The real dialogs by default. Tests may swap in their own answers through these members.
    chooseColor = [](const QColor &start, QWidget *parent) { return QColorDialog::getColor(start, parent); };
    chooseFont = [](const QFont &start, QWidget *parent) -> std::optional<QFont> {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, start, parent);
        // A cancelled font dialog gives nullopt, which fontClicked treats as no change.
        return ok ? std::optional<QFont>(f) : std::nullopt;
    };

    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    // These texts are the profile names that selectProfile finds and the handlers compare against,
    // so they must match exactly.
    Combo1->addItems({QStringLiteral("LongGain"), QStringLiteral("ShortLoss"), QStringLiteral("StrikeList"),
                      QStringLiteral("SheetList"), QStringLiteral("TradeTrack")});

    auto *samples = new QGridLayout;
    for (int i = 0; i < kSamples; ++i) {
        m_sample[i] = new QLineEdit(QString::fromLatin1(kSampleTexts[i]), this);
        m_sample[i]->setObjectName(QString::fromLatin1(kSampleNames[i]));
        m_sample[i]->setReadOnly(true);
        // The Long and Short samples are numbers, so they are right-aligned.
        m_sample[i]->setAlignment(i >= Long ? Qt::AlignRight : Qt::AlignLeft);
        m_sample[i]->setMinimumWidth(140);
        m_foreButton[i] = new QPushButton(QStringLiteral("Fore Color"), this);
        m_foreButton[i]->setObjectName(QString::fromLatin1(kForeButtonNames[i]));
        m_foreButton[i]->setAutoDefault(false);
        samples->addWidget(m_sample[i], i, 0);
        samples->addWidget(m_foreButton[i], i, 1);
        // i is captured by value, so each button reports its own sample.
        connect(m_foreButton[i], &QPushButton::clicked, this, [this, i] { foreColorClicked(i); });
    }
    Command2 = new QPushButton(QStringLiteral("Font"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command3 = new QPushButton(QStringLiteral("Back Color"), this);
    Command3->setObjectName(QStringLiteral("Command3"));
    for (QPushButton *b : {Command2, Command3})
        b->setAutoDefault(false);
    connect(Command2, &QPushButton::clicked, this, [this] { fontClicked(); });
    connect(Command3, &QPushButton::clicked, this, [this] { backColorClicked(); });
    auto *fontRow = new QHBoxLayout;
    fontRow->addWidget(Command2);
    fontRow->addWidget(Command3);

    // The initial 10 and 3 are replaced by the profile's spacings whenever a grid profile is
    // loaded.
    Text6 = new QLineEdit(QStringLiteral("10"), this);
    Text6->setObjectName(QStringLiteral("Text6"));
    Text7 = new QLineEdit(QStringLiteral("3"), this);
    Text7->setObjectName(QStringLiteral("Text7"));
    m_spacingLabel[0] = new QLabel(QStringLiteral("Col Spacing"), this);
    m_spacingLabel[1] = new QLabel(QStringLiteral("Row Spacing"), this);
    auto *spacing = new QGridLayout;
    QLineEdit *boxes[2] = {Text6, Text7};
    for (int i = 0; i < 2; ++i) {
        boxes[i]->setAlignment(Qt::AlignRight);
        boxes[i]->setMaximumWidth(60);
        // The filter selects the text on focus and undoes typed letters.
        boxes[i]->installEventFilter(this);
        m_spacingLabel[i]->setBuddy(boxes[i]);
        spacing->addWidget(m_spacingLabel[i], i, 0);
        spacing->addWidget(boxes[i], i, 1);
    }

    MSHFlexGrid1 = new FlexGrid(this);
    MSHFlexGrid1->setObjectName(QStringLiteral("MSHFlexGrid1"));
    MSHFlexGrid1->setToolTip(QStringLiteral("Strike List"));
    MSHFlexGrid1->setMinimumSize(330, 110);

    cmdApply = new QPushButton(QStringLiteral("&Apply"), this);
    cmdApply->setObjectName(QStringLiteral("cmdApply"));
    cmdExit = new QPushButton(QStringLiteral("E&xit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    for (QPushButton *b : {cmdApply, cmdExit})
        b->setAutoDefault(false);
    connect(cmdApply, &QPushButton::clicked, this, [this] { cmdApply_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);

    auto *left = new QVBoxLayout;
    left->addWidget(Combo1);
    left->addLayout(samples);
    left->addLayout(fontRow);
    left->addLayout(spacing);
    left->addStretch();
    auto *top = new QHBoxLayout;
    top->addLayout(left);
    top->addWidget(MSHFlexGrid1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdApply);
    buttons->addWidget(cmdExit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttons);

    // Connected before the explicit call. The combo starts on its first item, LongGain, which is
    // not a grid profile. FillSampleGrid then fills the rows and colours them with the loaded
    // colours.
    connect(Combo1, &QComboBox::currentIndexChanged, this, [this] { Combo1_Click(); });
    Combo1_Click();
    FillSampleGrid();
}

QString frmColorFontSelect::shownProfile() const { return Combo1->currentText(); }

// An unknown name is ignored. When the name is already shown, setting the same index would not
// emit currentIndexChanged, so the profile is reloaded directly; this drops unapplied edits.
void frmColorFontSelect::selectProfile(const QString &profile)
{
    const int i = Combo1->findText(profile);
    if (i < 0)
        return;
    if (i == Combo1->currentIndex())
        Combo1_Click();
    else
        Combo1->setCurrentIndex(i);
}

void frmColorFontSelect::FillSampleGrid()
{
    FlexGrid &g = *MSHFlexGrid1;
    // Row 0 holds the headers and rows 1 and 2 the sample data, hence r + 1 below.
    g.setCols(6);
    g.setRows(3);
    g.setHeaderTexts({QStringLiteral("Strike"), QStringLiteral("C_P"), QStringLiteral("Units"), QStringLiteral("Traded"),
                      QStringLiteral("Price"), QStringLiteral("IV")});
    const char *rows[2][6] = {{"5100", "CE", "-4200", "40.55", "60", "100"},
                              {"5100", "PE", "9000", "40.55", "60", "100"}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 6; ++c)
            g.setTextMatrix(r + 1, c, QString::fromLatin1(rows[r][c]));
    colourGridRows();
    sizeSampleGrid();
}

void frmColorFontSelect::Combo1_Click()
{
    const QString name = shownProfile();
    const ColorFontProfile *p = m_ctx.colorFont.byName(name);
    // A name with no profile leaves every widget and colour as it was.
    if (!p)
        return;
    const bool grid = ColorFontProfiles::isGridProfile(name);
    for (int i = 0; i < kSamples; ++i) {
        m_sample[i]->setVisible(grid);
        m_foreButton[i]->setVisible(grid);
    }
    MSHFlexGrid1->setVisible(grid);
    for (QWidget *w : {static_cast<QWidget *>(Text6), static_cast<QWidget *>(Text7),
                       static_cast<QWidget *>(m_spacingLabel[0]), static_cast<QWidget *>(m_spacingLabel[1])})
        w->setVisible(grid);
    // Font and Back Color show for every profile.
    Command2->setVisible(true);
    Command3->setVisible(true);

    m_font = ProfileFont(p->Font);
    m_fontText = p->Font; // kept as the file has it until the user picks a font
    m_back = ProfileColor(p->BackColor);
    if (grid) {
        m_fore[SampleText] = ProfileColor(p->ForeColor);
        m_fore[Call] = ProfileColor(p->CallColor);
        m_fore[Put] = ProfileColor(p->PutColor);
        m_fore[Long] = ProfileColor(p->LongColor);
        m_fore[Short] = ProfileColor(p->ShortColor);
        Text6->setText(p->ColSpacing);
        Text7->setText(p->RowSpacing);
        ApplyGridProfile(*MSHFlexGrid1, *p);
    } else {
        // LongGain shows the Long sample, and ShortLoss (any other non-grid name) the Short one.
        // The profile's single fore colour goes to that sample and to SampleText.
        const Sample sample = name == QLatin1String("LongGain") ? Long : Short;
        m_sample[sample]->setVisible(true);
        m_foreButton[sample]->setVisible(true);
        m_fore[sample] = ProfileColor(p->ForeColor);
        m_fore[SampleText] = m_fore[sample];
    }
    paintSamples();
    // The grid is recoloured and resized for every profile, even when it is hidden.
    colourGridRows();
    sizeSampleGrid();
}

void frmColorFontSelect::paintSamples()
{
    for (int i = 0; i < kSamples; ++i) {
        QPalette pal = m_sample[i]->palette();
        pal.setColor(QPalette::Base, m_back);
        pal.setColor(QPalette::Text, m_fore[i]);
        m_sample[i]->setPalette(pal);
        m_sample[i]->setFont(m_font);
    }
}

void frmColorFontSelect::colourGridRows()
{
    FlexGrid &g = *MSHFlexGrid1;
    // Starts at row 1 to skip the headers. A C_P value starting with C paints the row in the call
    // colour, P in the put colour, and anything else gets an invalid colour. Units and Traded
    // (columns 2 and 3) are then repainted by the sign of Units. For example, "PE" with "9000"
    // gives a put-coloured row whose columns 2 and 3 are in the Long colour.
    for (int r = 1; r < g.rows(); ++r) {
        const QString kind = g.textMatrix(r, 1);
        const QColor rowColour = kind.startsWith(u'C') ? m_fore[Call] : kind.startsWith(u'P') ? m_fore[Put] : QColor();
        g.setRangeForeColor(r, 0, r, g.cols() - 1, rowColour);
        const QColor qty = g.textMatrix(r, 2).startsWith(u'-') ? m_fore[Short] : m_fore[Long];
        g.setRangeForeColor(r, 2, r, 3, qty);
    }
}

void frmColorFontSelect::sizeSampleGrid()
{
    const ColorFontProfile *p = m_ctx.colorFont.byName(shownProfile());
    const bool grid = ColorFontProfiles::isGridProfile(shownProfile());
    // The spacings come from the stored profile, not the boxes, so a typed spacing shows only
    // after "&Apply". Non-grid or unknown profiles use 0, as does text that toInt cannot read.
    const int col = grid && p ? p->ColSpacing.toInt() : 0;
    const int row = grid && p ? p->RowSpacing.toInt() : 0;
    MSHFlexGrid1->autoSizeCols(0, MSHFlexGrid1->cols() - 1, col);
    MSHFlexGrid1->autoSizeRows(row);
}

void frmColorFontSelect::fontClicked()
{
    // A cancelled dialog leaves everything as it was.
    const auto font = chooseFont(m_font, this);
    if (!font)
        return;
    m_font = *font;
    // From here on, the font text to be written comes from the chosen font, no longer as read from
    // the file.
    m_fontText = ProfileFontText(*font);
    paintSamples();
    MSHFlexGrid1->setGridFont(m_font);
    // The columns are refitted with no extra spacing.
    MSHFlexGrid1->autoSizeCols(0, MSHFlexGrid1->cols() - 1, 0);
}

void frmColorFontSelect::backColorClicked()
{
    const ColorFontProfile *p = m_ctx.colorFont.byName(shownProfile());
    // The dialog starts from the stored back colour when the profile exists, not from an unapplied
    // pick.
    const QColor c = chooseColor(p ? ProfileColor(p->BackColor) : m_back, this);
    if (!c.isValid())
        return;
    m_back = c;
    paintSamples();
    // The grid keeps its current fore colour and takes the new back colour both for cells and
    // background.
    MSHFlexGrid1->setGridColors(c, MSHFlexGrid1->gridForeColor());
    MSHFlexGrid1->setBackColorBkg(c);
}

void frmColorFontSelect::foreColorClicked(int sample)
{
    const QString name = shownProfile();
    const ColorFontProfiles &profiles = m_ctx.colorFont;
    QColor start;
    // Start colours: SampleText starts from the working colour, and Call and Put from the stored
    // StrikeList profile. Long and Short start from the stored profile matching the shown name.
    // Otherwise they start from the last colour chosen for that sample in this window, which is
    // invalid before the first pick.
    switch (sample) {
    case SampleText:
        start = m_fore[SampleText];
        break;
    case Call:
        start = ProfileColor(profiles.StrikeList.CallColor);
        break;
    case Put:
        start = ProfileColor(profiles.StrikeList.PutColor);
        break;
    case Long:
        start = name == QLatin1String("LongGain")     ? ProfileColor(profiles.LongGain.ForeColor)
                : name == QLatin1String("StrikeList") ? ProfileColor(profiles.StrikeList.LongColor)
                                                      : m_lastDialogColor[Long];
        break;
    case Short:
        start = name == QLatin1String("ShortLoss")    ? ProfileColor(profiles.ShortLoss.ForeColor)
                : name == QLatin1String("StrikeList") ? ProfileColor(profiles.StrikeList.ShortColor)
                                                      : m_lastDialogColor[Short];
        break;
    }
    const QColor c = chooseColor(start, this);
    if (!c.isValid())
        return;
    m_lastDialogColor[sample] = c;
    FlexGrid &g = *MSHFlexGrid1;
    switch (sample) {
    case SampleText:
    case Call:
        // The normal text and the call rows share one colour.
        m_fore[SampleText] = c;
        m_fore[Call] = c;
        if (sample == SampleText) {
            // The text colour becomes the grid's general fore colour, with the back colour kept.
            g.setGridColors(g.gridBackColor(), c);
        } else {
            // Only call rows are repainted, and Units and Traded keep their Long or Short colour.
            for (int r = 1; r < g.rows(); ++r)
                if (g.textMatrix(r, 1).startsWith(u'C'))
                    for (int col = 0; col < g.cols(); ++col)
                        if (col != 2 && col != 3)
                            g.setCellForeColor(r, col, c);
        }
        break;
    case Put:
        m_fore[Put] = c;
        for (int r = 1; r < g.rows(); ++r)
            if (g.textMatrix(r, 1).startsWith(u'P'))
                for (int col = 0; col < g.cols(); ++col)
                    if (col != 2 && col != 3)
                        g.setCellForeColor(r, col, c);
        break;
    case Long:
    case Short:
        m_fore[sample] = c;
        // Rows whose Units start with '-' take the Short colour, and all other rows the Long
        // colour.
        for (int r = 1; r < g.rows(); ++r)
            if (g.textMatrix(r, 2).startsWith(u'-') == (sample == Short))
                g.setRangeForeColor(r, 2, r, 3, c);
        break;
    }
    paintSamples();
}

QString frmColorFontSelect::dataLineFromSamples() const
{
    const QString name = shownProfile();
    QStringList fields = {name, m_fontText,
                          colourText(m_back)};
    // Fields are name, font, back colour, then fore colours. LongGain and ShortLoss add one fore
    // colour, giving four fields. Grid profiles add all five in Sample order plus the two
    // spacings, giving ten fields.
    if (name == QLatin1String("LongGain")) {
        fields << colourText(m_fore[Long]);
    } else if (name == QLatin1String("ShortLoss")) {
        fields << colourText(m_fore[Short]);
    } else {
        for (int i = 0; i < kSamples; ++i)
            fields << colourText(m_fore[i]);
        // A spacing as the number it is (" 7" as "7"); one that is none as typed, for the refusal.
        for (const QLineEdit *box : {Text6, Text7}) {
            const auto spacing = ProfileSpacing(box->text());
            fields << (spacing ? QString::number(*spacing) : box->text());
        }
    }
    // Every field, the last included, ends with '|'.
    return fields.join(u'|') + u'|';
}

bool frmColorFontSelect::samplesUsable()
{
    // What the reader would refuse is refused here, where it was typed or chosen: written, a "|"
    // in a spacing would shift the fields after it, and a spacing or font out of range would be
    // read back as the default.
    QString why;
    QLineEdit *box = nullptr;
    // Only grid profiles have spacings to check, and the first bad box stops the search.
    if (ColorFontProfiles::isGridProfile(shownProfile())) {
        const std::pair<QLineEdit *, QLabel *> spacings[] = {{Text6, m_spacingLabel[0]}, {Text7, m_spacingLabel[1]}};
        for (const auto &[edit, label] : spacings) {
            if (!ProfileSpacing(edit->text())) {
                why = QStringLiteral("%1 must be a whole number of pixels from 0 to %2, not \"%3\".")
                          .arg(label->text())
                          .arg(kMaxProfileSpacing)
                          .arg(edit->text());
                box = edit;
                break;
            }
        }
    }
    // The size is read from m_fontText, so a font kept unchanged from the file is checked as well.
    // It is checked only when both spacings passed, so one message names one problem.
    const double points = ParseFontText(m_fontText).size;
    if (why.isEmpty() && !ProfileFontSizeUsable(points))
        why = QStringLiteral("A font of %1 points cannot be kept: choose one of 1 to 400 points.").arg(points);
    if (why.isEmpty())
        return true;
    // "\r" puts the reason on a line below the heading.
    m_ctx.ui.messageBox(QStringLiteral("Color and Font Settings NOT Saved !\r") + why, MsgButtons::Ok,
                        MsgIcon::Exclamation);
    if (box) {
        box->setFocus();
        box->selectAll();
    }
    return false;
}

void frmColorFontSelect::cmdApply_Click()
{
    const WindowWork work(*this);
    const QString name = shownProfile();
    // A refused check writes nothing and keeps the window as it is, with focus on the bad box.
    if (!samplesUsable())
        return;
    QString error;
    // Only the shown profile's file is written. On failure, the error is logged and shown, and the
    // in-memory profiles are left untouched.
    if (!WriteSettingsColorFont(ColorFontFilePath(m_ctx.paths, name), dataLineFromSamples(), &error)) {
        m_ctx.log.LogError(error, QStringLiteral("WriteSettingsColorFont"));
        m_ctx.ui.messageBox(QStringLiteral("Color and Font Settings NOT Saved !\r") + error, MsgButtons::Ok,
                            MsgIcon::Exclamation);
        return;
    }
    // Every profile is read back from its file, so m_ctx.colorFont matches what is stored before
    // the grids are told to restyle.
    for (const QString &profile : ColorFontProfiles::names())
        ReadSettingsColorFont(m_ctx.colorFont, ColorFontFilePath(m_ctx.paths, profile), &m_ctx.log, &m_ctx.ui,
                              &m_ctx.settings.strProcTrace);
    emit profilesApplied();
    activateWindow();
    setFocus();
}

bool frmColorFontSelect::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (box && (box == Text6 || box == Text7)) {
        if (event->type() == QEvent::FocusIn) {
            // Deferred to the event loop, so the selection is made after the line edit's own focus
            // handling has placed the cursor.
            QTimer::singleShot(0, box, [box] { box->selectAll(); });
        } else if (event->type() == QEvent::KeyPress) {
            // The text is saved on each key press. When a later event is reported as a released
            // letter, the box goes back to that saved text.
            m_typedLetters.released(event);
            m_spacingBefore = box->text();
        } else if (m_typedLetters.released(event)) {
            // Letters cannot be typed into a spacing.
            box->setText(m_spacingBefore);
            box->selectAll();
        }
    }
    // Every event goes on to the base handler, so the filter never consumes one.
    return QWidget::eventFilter(watched, event);
}

void frmColorFontSelect::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void frmColorFontSelect::closeEvent(QCloseEvent *event)
{
    // Set before the base handler runs, so closing() is already true while the close is handled.
    m_closing = true;
    QWidget::closeEvent(event);
}

frmColorFontSelect *ShowColorFontSelect(AppContext &ctx, QWidget *owner, const QString &profile)
{
    frmColorFontSelect *window = ShowSingleWindow<frmColorFontSelect>(owner, [&] { return new frmColorFontSelect(ctx, owner); });
    // Runs on whichever window comes back, so the named profile is always loaded and any unapplied
    // edits are dropped.
    window->selectProfile(profile);
    return window;
}

} // namespace kav

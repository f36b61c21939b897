/*
 * Provides the contract-load window: three rows, each with a path box, a browse button and an
 * Update button, for the contract file and the NSE-CM and NSE-FO bhavcopies, above an Exit button
 * and a status bar. A browse button fills its box through askForFile. Each Update button passes
 * its box's text and a status-panel callback to the matching loader, wrapped in WindowWork and
 * HeldInputs. ShowContractUpdate goes through ShowSingleWindow. LoadExposureMarginFile asks for a
 * CSV file and hands its path to the loader of the same name.
 */
#include "store/ui/frmContractUpdate.h"

#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/ui/singlewindow.h"

#include "core/context.h"
#include "core/ui/windowplacement.h"
#include "store/contracts.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kav {

namespace {

// An open-file dialog; names that do not exist are returned too, and the caller says so.
QString askForFile(QWidget *parent, const QString &startFolder, const QStringList &filters,
                   const QString &proposedName = {})
{
    // The dialog has an empty title. Cancel or an empty selection gives empty text; otherwise the
    // path comes back with native separators.
    QFileDialog dialog(parent, QString(), startFolder);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(filters);
    if (!proposedName.isEmpty())
        dialog.selectFile(proposedName);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : QDir::toNativeSeparators(chosen.first());
}

} // namespace

frmContractUpdate::frmContractUpdate(AppContext &ctx, SheetListHook sheetList, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                          | Qt::WindowCloseButtonHint),
      m_ctx(ctx), m_sheetList(std::move(sheetList))
{
    setObjectName(QStringLiteral("frmContractUpdate"));
    setWindowTitle(QStringLiteral("Varnex Contract Load : Kaviron"));

    // The contract table is read from the install root, so that is where the file goes.
    auto *label = new QLabel(QStringLiteral("<          Copy NSE Contract.txt File in %1          >")
                                 .arg(QDir::toNativeSeparators(m_ctx.paths.root() + u'/')),
                             this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setAlignment(Qt::AlignCenter);

    // Every box starts with the contract file's path, the two bhavcopy boxes included.
    const QString initialPath = QDir::toNativeSeparators(contractFilePath(m_ctx));
    // Builds one group box. The line edit and the Update button are handed back through the
    // out-parameters into the members, and the frame and its browse button are returned for layout
    // and wiring.
    auto makeFrame = [this, &initialPath](const QString &caption, const QString &boxName, const QString &browseName,
                                          const QString &updateName, QLineEdit **box, QPushButton **update) {
        auto *frame = new QGroupBox(caption, this);
        frame->setObjectName(boxName + QStringLiteral("Frame"));
        *box = new QLineEdit(initialPath, frame);
        (*box)->setObjectName(boxName);
        (*box)->setMinimumWidth(360);
        auto *browse = new QPushButton(QStringLiteral("..."), frame);
        browse->setObjectName(browseName);
        browse->setAutoDefault(false);
        browse->setFixedWidth(32);
        *update = new QPushButton(QStringLiteral("&Update"), frame);
        (*update)->setObjectName(updateName);
        (*update)->setAutoDefault(false);
        auto *row = new QHBoxLayout(frame);
        row->addWidget(*box, 1);
        row->addWidget(browse);
        row->addWidget(*update);
        return std::pair{frame, browse};
    };
    auto [contractFrame, browseContract] =
        makeFrame(QStringLiteral("NSE Contract.txt file"), QStringLiteral("txtFilePath"), QStringLiteral("cmdBrowse"),
                  QStringLiteral("cmdUpdate"), &txtFilePath, &cmdUpdate);
    auto [cmFrame, browseCM] =
        makeFrame(QStringLiteral("NSE-CM Bhavcopy"), QStringLiteral("txtFilePathBhavCM"),
                  QStringLiteral("cmdBrowseBhavCM"), QStringLiteral("cmdBhavCM"), &txtFilePathBhavCM, &cmdBhavCM);
    auto [foFrame, browseFO] =
        makeFrame(QStringLiteral("NSE-FO Bhavcopy"), QStringLiteral("txtFilePathBhavFO"),
                  QStringLiteral("cmdBrowseBhavFO"), QStringLiteral("cmdBhavFO"), &txtFilePathBhavFO, &cmdBhavFO);

    // These three frames are what HeldInputs receives in each click handler.
    m_files[0] = contractFrame;
    m_files[1] = cmFrame;
    m_files[2] = foFrame;

    cmdExit = new QPushButton(QStringLiteral("&Exit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));
    cmdExit->setAutoDefault(false);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Callers number the panels from 1, so panel 1 is m_panel[0].
    for (int i = 0; i < kPanels; ++i) {
        m_panel[i] = new QLabel(StatusBar1);
        m_panel[i]->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
        m_panel[i]->setMinimumWidth(100);
        StatusBar1->addWidget(m_panel[i], 1);
    }

    auto *exitRow = new QHBoxLayout;
    exitRow->addStretch(1);
    exitRow->addWidget(cmdExit);
    auto *main = new QVBoxLayout(this);
    main->addWidget(label);
    main->addWidget(contractFrame);
    main->addWidget(cmFrame);
    main->addWidget(foFrame);
    main->addLayout(exitRow);
    main->addWidget(StatusBar1);

    const QStringList textFilters = {QStringLiteral("Text Files (*.txt)"), QStringLiteral("DBF Files (*.dbf)")};
    const QStringList csvFilters = {QStringLiteral("CSV Files (*.csv)")};
    connect(browseContract, &QPushButton::clicked, this, [this, textFilters] { browse(txtFilePath, textFilters); });
    connect(browseCM, &QPushButton::clicked, this, [this, csvFilters] { browse(txtFilePathBhavCM, csvFilters); });
    connect(browseFO, &QPushButton::clicked, this, [this, csvFilters] { browse(txtFilePathBhavFO, csvFilters); });
    connect(cmdUpdate, &QPushButton::clicked, this, &frmContractUpdate::cmdUpdate_Click);
    connect(cmdBhavCM, &QPushButton::clicked, this, &frmContractUpdate::cmdBhavCM_Click);
    connect(cmdBhavFO, &QPushButton::clicked, this, &frmContractUpdate::cmdBhavFO_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    clickOnEscape(this, cmdExit);

    // The window is fixed at its laid-out size hint, in line with the fixed-size window flag.
    setFixedSize(sizeHint());
}

QString frmContractUpdate::panelText(int panel) const
{
    // A number outside 1..kPanels reads as empty text, and setPanel ignores it.
    return panel >= 1 && panel <= kPanels ? m_panel[panel - 1]->text() : QString();
}

void frmContractUpdate::setPanel(int panel, const QString &text)
{
    if (panel >= 1 && panel <= kPanels)
        m_panel[panel - 1]->setText(text);
}

StatusPanels frmContractUpdate::panels()
{
    // The callback captures this, so it stays valid only while the window exists; the loaders use
    // it to write their progress into the panels.
    return [this](int panel, const QString &text) { setPanel(panel, text); };
}

void frmContractUpdate::browse(QLineEdit *box, const QStringList &filters)
{
    // The dialog starts in the install root; cancelling clears the box, because askForFile then
    // returns empty text.
    box->setText(askForFile(this, m_ctx.paths.root(), filters));
}

// Each update lets the event loop run (the reload between its lines, the cash-market one while it
// revalues the sheets): the window stays open meanwhile, and its files and buttons wait, so that
// no update starts inside another. They come back however the update ends.
void frmContractUpdate::cmdUpdate_Click()
{
    const WindowWork work(*this);
    const HeldInputs held{m_files[0], m_files[1], m_files[2]};
    ContractUpdate(m_ctx, txtFilePath->text(), panels());
}

void frmContractUpdate::cmdBhavCM_Click()
{
    const WindowWork work(*this);
    const HeldInputs held{m_files[0], m_files[1], m_files[2]};
    // Only the cash-market update gets the sheet-list hook, passed as the address of the member,
    // so it lives as long as the window.
    BhavcopyCMUpdate(m_ctx, txtFilePathBhavCM->text(), panels(), &m_sheetList);
}

void frmContractUpdate::cmdBhavFO_Click()
{
    const WindowWork work(*this);
    const HeldInputs held{m_files[0], m_files[1], m_files[2]};
    BhavcopyFOUpdate(m_ctx, txtFilePathBhavFO->text(), panels());
}

void frmContractUpdate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    centreOnFirstShow(*this, m_centred);
}

void frmContractUpdate::closeEvent(QCloseEvent *event)
{
    // Closing is never refused; m_closing is set before the close is accepted.
    m_closing = true;
    event->accept();
}

frmContractUpdate *ShowContractUpdate(AppContext &ctx, QWidget *owner, SheetListHook sheetList)
{
    // The factory captures by reference, so ctx and sheetList reach a new window only if the
    // factory runs during this call; the window is parented to owner.
    frmContractUpdate *window = ShowSingleWindow<frmContractUpdate>(owner, [&] { return new frmContractUpdate(ctx, std::move(sheetList), owner); });
    return window;
}

void LoadExposureMarginFile(AppContext &ctx, QWidget *parent)
{
    // The expected structure is shown first; the picker then opens with no start folder and
    // proposes the exposure-margin file name.
    ctx.ui.message(QStringLiteral("Select csv file with structure\r\nSymbol,ExposureMargin"));
    const QString path = askForFile(
        parent, QString(), {QStringLiteral("CSV Files (*.csv)"), QStringLiteral("TEXT Files (*.txt)")},
        exposureMarginFileName(ctx));
    // A cancelled picker passes empty text to the path overload, which decides what that means.
    LoadExposureMarginFile(ctx, path);
}

} // namespace kav

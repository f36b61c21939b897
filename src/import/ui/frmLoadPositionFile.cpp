/*
 * Window that loads one position file into the sheets. The user picks a format from the
 * PositionFileLoad list, a dealer code, an open-position flag and a file path, which defaults to
 * NETPOS.csv under the application root. Load copies these into the PositionFileLoad member and
 * calls its cmdLoad with the format's text. The loader reports back through two callbacks set
 * here: onStatus writes the status panel, and focusWindow brings this window forward. The file
 * dialog is a replaceable std::function, so it can be answered without a real dialog.
 */
#include "import/ui/frmLoadPositionFile.h"

#include "core/ui/okexit.h"
#include "core/ui/windowwork.h"

#include "core/context.h"
#include "core/ui/singlewindow.h"
#include "import/tradeimport.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kav {

// CustomizeWindowHint together with the title and close hints leaves a title bar with only a close
// button: no minimise or maximise.
frmLoadPositionFile::frmLoadPositionFile(TradeImport &import, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_import(import), m_load(import)
{
    setObjectName(QStringLiteral("frmLoadPositionFile"));
    setWindowTitle(QStringLiteral("Load Position File"));

    lstFormat = new QListWidget(this);
    lstFormat->setObjectName(QStringLiteral("lstFormat"));
    lstFormat->addItems(PositionFileLoad::formats());
    // Height fits every format row with no scrolling. For example, 4 formats of 16 px each and a 2
    // px frame give 16*4 + 2*2 = 68 px.
    lstFormat->setFixedHeight(lstFormat->sizeHintForRow(0) * int(PositionFileLoad::formats().size())
                              + 2 * lstFormat->frameWidth());
    auto *format = new QGroupBox(QStringLiteral("Format"), this);
    (new QVBoxLayout(format))->addWidget(lstFormat);

    txtDealer = new QLineEdit(this);
    txtDealer->setObjectName(QStringLiteral("txtDealer"));
    auto *dealer = new QGroupBox(QStringLiteral("Dealer Code"), this);
    (new QVBoxLayout(dealer))->addWidget(txtDealer);
    chkOpen = new QCheckBox(QStringLiteral("Open Position"), this);
    chkOpen->setObjectName(QStringLiteral("chkOpen"));

    txtFilePathPRN = new QLineEdit(m_import.ctx().paths.root() + QStringLiteral("/NETPOS.csv"), this);
    txtFilePathPRN->setObjectName(QStringLiteral("txtFilePathPRN"));
    txtFilePathPRN->setMinimumWidth(360);
    cmdBrowse = new QPushButton(QStringLiteral("..."), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setFixedWidth(32);
    auto *path = new QGroupBox(QStringLiteral("File Path"), this);
    auto *pathRow = new QHBoxLayout(path);
    pathRow->addWidget(txtFilePathPRN, 1);
    pathRow->addWidget(cmdBrowse);

    cmdLoad = new QPushButton(QStringLiteral("&Load"), this);
    cmdLoad->setObjectName(QStringLiteral("cmdLoad"));
    cmdExit = new QPushButton(QStringLiteral("&Exit"), this);
    cmdExit->setObjectName(QStringLiteral("cmdExit"));

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // Panel 1 takes the spare width. Panel 2 is added later, in Form_Load, after it.
    m_panel1 = new QLabel(StatusBar1);
    m_panel1->setObjectName(QStringLiteral("Panel1"));
    StatusBar1->addPermanentWidget(m_panel1, 1);

    auto *right = new QVBoxLayout;
    right->addWidget(dealer);
    right->addWidget(chkOpen);
    right->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addWidget(format, 1);
    top->addLayout(right);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdLoad);
    buttons->addWidget(cmdExit);
    auto *main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(path);
    main->addLayout(buttons);
    main->addWidget(StatusBar1);

    // Opens an existing-file dialog. Cancelling, or accepting with nothing chosen, returns an
    // empty string.
    chooseFile = [this](const QString &filter) {
        QFileDialog dialog(this, QString(), QString());
        dialog.setObjectName(QStringLiteral("CMDialog1"));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilter(filter);
        // Clearing CaseSensitive lets "*.csv" also match names such as "NETPOS.CSV".
        dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().first();
    };
    m_load.onStatus = [this](const QString &text) {
        m_panel1->setText(text);
        // Painted at once, but not for every one of tens of thousands of lines.
        if (!m_repainted.isValid() || m_repainted.elapsed() >= 100 || text.startsWith(QLatin1String("Done"))) {
            StatusBar1->repaint();
            m_repainted.start();
        }
    };
    m_load.focusWindow = [this] {
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    };

    connect(cmdBrowse, &QPushButton::clicked, this, &frmLoadPositionFile::cmdBrowse_Click);
    connect(cmdLoad, &QPushButton::clicked, this, &frmLoadPositionFile::cmdLoad_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QWidget::close);
    clickOnEscape(this, cmdExit);

    // Called last, because it adds to the status bar and fills widgets built above.
    Form_Load();
}

void frmLoadPositionFile::Form_Load()
{
    m_panel2 = new QLabel(StatusBar1);
    m_panel2->setObjectName(QStringLiteral("Panel2"));
    StatusBar1->addPermanentWidget(m_panel2);
    // The fourth format in the list is preselected.
    lstFormat->setCurrentRow(3);
    txtDealer->setText(m_import.ctx().settings.strBackOfficeCode);
}

void frmLoadPositionFile::cmdBrowse_Click()
{
    // A cancelled dialog, or a missing chooseFile, writes an empty path into the box and replaces
    // the previous path.
    txtFilePathPRN->setText(chooseFile ? chooseFile(QStringLiteral("CSV Files (*.csv)")) : QString());
}

void frmLoadPositionFile::cmdLoad_Click()
{
    const WindowWork work(*this);
    // A disabled Load button means a load is already running and this click came in while its
    // events were processed. Without a selected format there is nothing to pass to the loader.
    if (!cmdLoad->isEnabled() || !lstFormat->currentItem())
        return;
    cmdLoad->setEnabled(false);
    m_load.txtFilePathPRN = txtFilePathPRN->text();
    m_load.txtDealer = txtDealer->text();
    m_load.chkOpen = chkOpen->isChecked();
    // The loader reads the copied fields, not the widgets, so they must be set before this call.
    m_load.cmdLoad(lstFormat->currentItem()->text());
    cmdLoad->setEnabled(true);
}

void frmLoadPositionFile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Centred over the owner only on the first show; later shows keep wherever the user moved it.
    if (m_centred)
        return;
    m_centred = true;
    if (QWidget *owner = parentWidget())
        move(owner->mapToGlobal(owner->rect().center()) - rect().center());
}

void frmLoadPositionFile::closeEvent(QCloseEvent *event)
{
    // Only records that the window is closing, exposed through closing(), and lets the close go
    // ahead.
    m_closing = true;
    event->accept();
}

frmLoadPositionFile *ShowLoadPositionFile(TradeImport &import, QWidget *owner)
{
    frmLoadPositionFile *w =
        ShowSingleWindow<frmLoadPositionFile>(owner, [&] { return new frmLoadPositionFile(import, owner); });
    // Every call, even one that finds the window already open, gives it the focus.
    w->setFocus(Qt::OtherFocusReason);
    return w;
}

} // namespace kav

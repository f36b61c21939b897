/*
 * Runs the first dialog of a start: logo, title, version, the disclaimer, an agree or disagree
 * choice, and a list of the master database files. The constructor only builds the widgets and
 * their layout. Form_Load fills the texts and the file list, resets the settings and centres the
 * window. OK with "agree" checked keeps the picked file and emits agreed. Exit, Esc, or OK without
 * agreeing shows a message, hides the window and emits leave. showWork disables the inputs and
 * paints its text at once while the start goes on outside the event loop.
 */
#include "shell/ui/frmSplash.h"

#include "core/context.h"
#include "core/ui/windowplacement.h"
#include "shell/ui/programlogo.h"
#include "store/settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kav {

frmSplash::frmSplash(AppContext &ctx, QWidget *parent) : QDialog(parent), m_ctx(ctx)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral("Varnex : Loading...."));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    auto *imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(ProgramLogo(96));
    imgLogo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    lblCompany = new QLabel(this);
    lblCompany->setObjectName(QStringLiteral("lblCompany"));
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    // The title is drawn 2.2 times the label's normal point size, in bold.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.2);
    titleFont.setBold(true);
    lblTitle->setFont(titleFont);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));

    lblWarning = new QLabel(QStringLiteral("Warning : Any Modification of System Settings May Cause Unrcoverable Damages."), this);
    lblWarning->setObjectName(QStringLiteral("lblWarning"));
    lblWarning->setWordWrap(true);
    lblWarning->setStyleSheet(QStringLiteral("color: #b00000;"));

    Label1 = new QLabel(QStringLiteral("Declaimer : Read Carefully ( Click OK to Proceed , Exit to Exit )"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);

    Text1 = new QPlainTextEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setReadOnly(true);
    Text1->setPlainText(QStringLiteral("You are using this Software at Your Own risk.\n"
                                       "Varnex and its Developer will not be Responsible for Any Damage to your \n"
                                       "Data,Softwares,Hardware and/or any Financial Loss in any cases.\n"
                                       "By clicking OK you abide to this Declaimer. click Exit to Exit.\n"));
    Text1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Leaves room for six lines of text plus 12 pixels for the frame and margins.
    Text1->setFixedHeight(Text1->fontMetrics().lineSpacing() * 6 + 12);

    auto *Frame2 = new QGroupBox(QStringLiteral("Select Master Data File :"), this);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    File1 = new QListWidget(Frame2);
    File1->setObjectName(QStringLiteral("File1"));
    auto *frameLayout = new QVBoxLayout(Frame2);
    frameLayout->addWidget(File1);
    // Shows four rows of file names before the list scrolls.
    File1->setFixedHeight(File1->fontMetrics().lineSpacing() * 4 + 8);

    Option1 = new QRadioButton(QStringLiteral("I &Agree to Above Terms"), this);
    Option1->setObjectName(QStringLiteral("Option1"));
    Option2 = new QRadioButton(QStringLiteral("I &Don't Agree to Above Terms"), this);
    Option2->setObjectName(QStringLiteral("Option2"));
    // "Agree" starts checked, so pressing OK alone proceeds.
    Option1->setChecked(true);

    Command1 = new QPushButton(QStringLiteral("&OK"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setDefault(true);
    Command2 = new QPushButton(QStringLiteral("E&xit"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    // With autoDefault off, focusing Exit does not make it the default button, so Enter keeps
    // clicking OK.
    Command2->setAutoDefault(false);
    connect(Command1, &QPushButton::clicked, this, &frmSplash::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmSplash::Command2_Click);

    auto *heading = new QVBoxLayout;
    heading->addWidget(lblCompany);
    heading->addWidget(lblTitle);
    heading->addWidget(lblVersion);
    heading->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(imgLogo);
    top->addSpacing(12);
    top->addLayout(heading, 1);

    auto *choice = new QVBoxLayout;
    choice->addWidget(Option1);
    choice->addWidget(Option2);
    auto *buttons = new QHBoxLayout;
    buttons->addLayout(choice, 1);
    buttons->addWidget(Command1);
    buttons->addWidget(Command2);

    // Its line is there from the start: a text set while the event loop waits cannot move the
    // layout.
    lblWork = new QLabel(this);
    lblWork->setObjectName(QStringLiteral("lblWork"));
    lblWork->setMinimumHeight(lblWork->fontMetrics().lineSpacing() * 2);
    lblWork->setWordWrap(true);
    lblWork->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top);
    layout->addWidget(lblWarning);
    layout->addSpacing(6);
    layout->addWidget(Label1);
    layout->addWidget(Text1);
    layout->addWidget(Frame2);
    layout->addLayout(buttons);
    layout->addWidget(lblWork);
    // Only the width is fixed. The height follows the layout once Form_Load calls adjustSize.
    setFixedWidth(560);
}

QString frmSplash::versionLabel(const QString &appVersion)
{
    const QStringList parts = appVersion.split(u'.');
    auto part = [&](int i) { return i < parts.size() && !parts[i].isEmpty() ? parts[i] : QStringLiteral("0"); };
    return QStringLiteral("Version ") + part(0) + u'.' + part(1) + u'.' + part(2);
}

void frmSplash::Form_Load()
{
    lblVersion->setText(versionLabel(QCoreApplication::applicationVersion()));
    lblTitle->setText(QStringLiteral("Kaviron"));
    lblCompany->setText(QStringLiteral("Varnex Corporation"));

    // Starts from the default database file. Command1_Click replaces it only when the picked file
    // exists.
    m_databasePath = m_ctx.paths.databaseFile();

    File1->clear();
    // Lists only plain files matching *.mdb in the masters folder, sorted by name.
    const QStringList files = QDir(m_ctx.paths.mastersFolder()).entryList({QStringLiteral("*.mdb")}, QDir::Files, QDir::Name);
    File1->addItems(files);
    // Selecting the first row means OK has a file even when the user picks none.
    if (File1->count() > 0)
        File1->setCurrentRow(0);

    SetDefaultSettings(m_ctx.settings, m_ctx.paths);
    // The size is adjusted after the texts are set, so the height fits them, and only then is the
    // window centred.
    adjustSize();
    centreOnScreen(*this);
}

void frmSplash::showWork(const QString &text)
{
    // Every input that could start a second OK, Exit or file change is disabled while the start
    // works.
    for (QWidget *w : {static_cast<QWidget *>(Command1), static_cast<QWidget *>(Command2),
                       static_cast<QWidget *>(Option1), static_cast<QWidget *>(Option2),
                       static_cast<QWidget *>(File1)})
        w->setEnabled(false);
    lblWork->setText(text);
    // repaint paints right away instead of queuing an update, which matters because no event loop
    // runs to handle a queued one. Nothing is painted while the window is hidden.
    if (isVisible())
        repaint();
}

void frmSplash::Command1_Click()
{
    // "Agree" counts only through Option1. Any other state takes the Exit path.
    if (Option1->isChecked()) {
        if (File1->currentItem()) {
            const QString chosen = QDir(m_ctx.paths.mastersFolder()).filePath(File1->currentItem()->text());
            // If the picked file has gone since it was listed, the default path stays.
            if (QFileInfo::exists(chosen))
                m_databasePath = chosen;
        }
        // Stays up while the start opens the install folder; the chain closes it.
        emit agreed();
        return;
    }
    Command2_Click();
}

void frmSplash::Command2_Click()
{
    m_ctx.ui.messageBox(QStringLiteral("Thank you For choosing Varnex"));
    // The window is hidden before leave is emitted, so it is gone whatever the receiver does next.
    hide();
    emit leave();
}

void frmSplash::reject()
{
    // This does not call QDialog::reject: Esc and the window's close run the same message, hide
    // and leave as Exit.
    Command2_Click();
}

} // namespace kav

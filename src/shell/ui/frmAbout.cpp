/*
 * Builds the About dialog in two steps. The constructor creates the logo, title, version, company
 * and disclaimer widgets, lays them out with sunken rules between the parts, and fixes the width.
 * Form_Load then sets the caption and texts and fixes the height to what they need, so it must run
 * after the constructor. ShowAbout does both steps before handing the window to ShowSingleWindow.
 */
#include "shell/ui/frmAbout.h"

#include "core/ui/singlewindow.h"
#include "core/ui/windowplacement.h"
#include "shell/ui/frmSplash.h"
#include "shell/ui/programlogo.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kav {

namespace {

// A sunken horizontal rule. The layout it is added to takes it, so callers keep no pointer to it.
QFrame *separator(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

frmAbout::frmAbout(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    // Not modal: the portfolio list's "A&bout" opens it and keeps its own list open beside it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    imgLogo = new QLabel(this);
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    imgLogo->setPixmap(ProgramLogo(64));
    imgLogo->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    lblTitle = new QLabel(this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = lblTitle->font();
    titleFont.setBold(true);
    // The title is bold at 1.6 times the label's own size, so a 9-point default becomes 14.4
    // points.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    lblTitle->setFont(titleFont);
    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblCompany = new QLabel(this);
    lblCompany->setObjectName(QStringLiteral("lblCompany"));
    lblDisclaimer = new QLabel(
        QStringLiteral("Warning: Any Modification of System Settings May Cause Unrcoverable Damages. Varnex is not "
                       "Responsible for any Loss of Data/System/or Hardware Faults and/or any Financial Loss in any "
                       "cases."),
        this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setWordWrap(true);
    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);

    auto *names = new QVBoxLayout;
    names->addWidget(lblTitle);
    names->addWidget(separator(this));
    names->addWidget(lblVersion);
    names->addWidget(lblCompany);
    // The stretch keeps the name lines at the top when the logo is taller than they are.
    names->addStretch();
    auto *top = new QHBoxLayout;
    top->addWidget(imgLogo);
    top->addSpacing(12);
    // Stretch factor 1 gives the names column all the spare width and leaves the logo at its own
    // size.
    top->addLayout(names, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->addLayout(top);
    layout->addWidget(separator(this));
    layout->addWidget(lblDisclaimer);
    layout->addWidget(separator(this));
    layout->addLayout(buttons);
    // The width is fixed here so the word-wrapped disclaimer has a known width to wrap to. The
    // height is fixed only in Form_Load, once the texts are in.
    setFixedWidth(420);

    // OK is the default and the cancel button: Enter and Esc both close.
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);
}

void frmAbout::Form_Load()
{
    const QString title = QStringLiteral("Kaviron");
    setWindowTitle(QStringLiteral("About ") + title);
    lblVersion->setText(frmSplash::versionLabel(QCoreApplication::applicationVersion()));
    lblTitle->setText(title);
    lblCompany->setText(QStringLiteral("Varnex Corporation"));
    // adjustSize runs after the texts are set, so the size hint counts the wrapped disclaimer and
    // the filled labels. Fixing the height to that hint stops vertical resizing.
    adjustSize();
    setFixedHeight(sizeHint().height());
    // Centring comes last, so it uses the final size.
    centreOnScreen(*this);
}

frmAbout *ShowAbout(QWidget *parent)
{
    // The lambda builds and loads a new window, so any frmAbout it returns already has its texts
    // and height.
    return ShowSingleWindow<frmAbout>(parent, [parent] {
        auto *w = new frmAbout(parent);
        w->Form_Load();
        return w;
    });
}

} // namespace kav

/*
 * Lets the user pick one folder and load every trade file in it in a single run. A combo box of
 * mounted volume roots and the tree of a directories-only file model both move one current folder,
 * m_folder. Each move refills the list of trade files and the file count. SetAtOncePath chooses
 * the starting folder from the stored at-once path, a path-list row or the terminal default, and
 * climbs to the nearest existing directory. Upload passes m_folder to LoadCommands::LoadFolder,
 * shows progress in the status panels, and stores the folder as the new at-once path only when the
 * load ran.
 */
#include "import/ui/frmAtonce.h"

#include "core/ui/okexit.h"
#include "core/ui/singlewindow.h"

#include "core/context.h"
#include "core/ui/windowplacement.h"
#include "core/ui/windowwork.h"
#include "import/loadcommands.h"
#include "import/tradefilepathlist.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QStorageInfo>
#include <QItemSelectionModel>
#include <QTreeView>
#include <QVBoxLayout>

namespace kav {

namespace {

// Adds '/' only when it is missing, so "/data/trades" becomes "/data/trades/" and "/data/trades/"
// is left as it is.
QString withSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The trading terminal's own NSE derivatives trade folder, on the C: drive of the Windows
// programs' prefix.
QString defaultTerminalFolder()
{
    // The WINEPREFIX environment variable is used when set; otherwise the prefix is .wine under
    // the home folder.
    QString prefix = qEnvironmentVariable("WINEPREFIX");
    if (prefix.isEmpty())
        prefix = QDir::homePath() + QStringLiteral("/.wine");
    return prefix + QStringLiteral("/drive_c/ODINNSEBSEMCXNCDEX/Client/OnLineBackup/Nse Derivatives/Trades/");
}

} // namespace

frmAtonce::frmAtonce(AppContext &ctx, LoadCommands &commands, QWidget *parent)
    : QDialog(parent), m_ctx(ctx), m_commands(commands)
{
    setObjectName(QStringLiteral("frmAtonce"));
    setWindowTitle(QStringLiteral("At Once : Load Folder"));
    setModal(false);

    auto *label = new QLabel(QStringLiteral("Copy all the trade files to be loaded into one folder, choose that folder, "
                                            "press \"Set\", then \"Upload\". Loading many files may take long."),
                             this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setWordWrap(true);

    DriveLoad = new QComboBox(this);
    DriveLoad->setObjectName(QStringLiteral("DriveLoad"));
    // One item for each ready volume root, with duplicates skipped. The home folder is added too,
    // so the combo always has at least one entry.
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes())
        if (v.isValid() && v.isReady() && DriveLoad->findText(v.rootPath()) < 0)
            DriveLoad->addItem(v.rootPath());
    if (DriveLoad->findText(QDir::homePath()) < 0)
        DriveLoad->addItem(QDir::homePath());

    m_dirs = new QFileSystemModel(this);
    // Only directories, without "." and "..", so the tree lists folders and never files.
    m_dirs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_dirs->setRootPath(QStringLiteral("/"));
    DirLoad = new QTreeView(this);
    DirLoad->setObjectName(QStringLiteral("DirLoad"));
    DirLoad->setModel(m_dirs);
    // Only the name column is kept; the size, type and date columns are hidden.
    for (int c = 1; c < m_dirs->columnCount(); ++c)
        DirLoad->hideColumn(c);
    DirLoad->header()->hide();

    fileLoad = new QListWidget(this);
    fileLoad->setObjectName(QStringLiteral("fileLoad"));
    // Files are only listed here. The upload takes the whole folder, so nothing in the list can be
    // selected.
    fileLoad->setSelectionMode(QAbstractItemView::NoSelection);

    auto *lblPath = new QLabel(QStringLiteral("Path :"), this);
    lblPath->setObjectName(QStringLiteral("lblPath"));
    txtPath = new QLineEdit(this);
    txtPath->setObjectName(QStringLiteral("txtPath"));
    txtPath->setReadOnly(true);

    cmdSet = new QPushButton(QStringLiteral("&Set"), this);
    cmdSet->setObjectName(QStringLiteral("cmdSet"));
    cmdSet->setDefault(true);
    cmdUpload = new QPushButton(QStringLiteral("&Upload"), this);
    cmdUpload->setObjectName(QStringLiteral("cmdUpload"));
    cmdUpload->setAutoDefault(false);
    cmdExit = makeExitButton(this);

    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setSizeGripEnabled(false);
    // Panel 1 shows the file count, panel 2 the current file number, and panel 3 the file name or
    // the outcome; panel 3 gets twice the stretch.
    for (int i = 0; i < 3; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("StatusBar1_Panel%1").arg(i + 1));
        m_panels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        status->addPermanentWidget(m_panels[i], i == 2 ? 2 : 1);
    }

    auto *grid = new QGridLayout;
    grid->addWidget(DriveLoad, 0, 0);
    grid->addWidget(DirLoad, 1, 0);
    grid->addWidget(fileLoad, 0, 1, 2, 1);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(lblPath);
    pathRow->addWidget(txtPath, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSet);
    buttons->addWidget(cmdUpload);
    buttons->addWidget(cmdExit);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(label);
    outer->addLayout(grid, 1);
    outer->addLayout(pathRow);
    outer->addLayout(buttons);
    outer->addWidget(status);

    // Picking a volume moves the current folder to that volume's root.
    connect(DriveLoad, &QComboBox::currentTextChanged, this, &frmAtonce::DriveLoad_Change);
    // The folder follows the tree's current item, by mouse or by keys.
    connect(DirLoad->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &index) {
                // An invalid index, for example when the tree loses its current item, leaves the
                // folder unchanged.
                if (index.isValid())
                    setFolder(m_dirs->filePath(index));
            });
    connect(cmdSet, &QPushButton::clicked, this, &frmAtonce::cmdSet_Click);
    connect(cmdUpload, &QPushButton::clicked, this, &frmAtonce::cmdUpload_Click);
    connect(cmdExit, &QPushButton::clicked, this, &QDialog::close);

    // SetAtOncePath runs last because it moves the tree and refills the list, so every widget must
    // already exist.
    setFixedSize(640, 460);
    centreOnScreen(*this);
    SetAtOncePath();
}

void frmAtonce::SetAtOncePath()
{
    QString path = m_commands.atOncePath();
    const TradeFilePathList &list = m_commands.pathList();
    if (path.isEmpty()) {
        for (const TradeFilePathRow &row : list.rows()) {
            // The first F8 row that is set to load, is not in the CM segment, and was read as a
            // proper line gives the folder.
            if (row.Button == QLatin1String("F8") && row.Load == QLatin1String("1")
                && row.Segment != QLatin1String("CM") && row.rawLine.isEmpty()) {
                path = withSlash(list.folderOf(row));
                break;
            }
        }
    }
    if (path.isEmpty())
        path = defaultTerminalFolder();
    // The chosen path is stored even when it does not exist yet. Only the view below falls back to
    // an existing folder.
    m_commands.setAtOncePath(path);
    // The folder list can only stand on a folder that is there.
    QString shown = QDir::cleanPath(path);
    // Climbs one level at a time until a directory exists. For example, "/a/b/c" with only "/a"
    // present shows "/a". At the top, path() returns the same text and the loop stops.
    while (!QFileInfo(shown).isDir()) {
        const QString up = QFileInfo(shown).path();
        if (up == shown)
            break;
        shown = up;
    }
    // If the climb ends at "/" or at nothing, the home folder is shown instead.
    setFolder(QFileInfo(shown).isDir() && shown != QStringLiteral("/") ? shown : QDir::homePath());
    // Fills the path box with the shown folder straight away.
    cmdSet_Click();
}

void frmAtonce::setFolder(const QString &folder)
{
    // cleanPath drops any trailing slash, so m_folder never ends in '/' except for the root
    // itself.
    m_folder = QDir::cleanPath(folder);
    const QModelIndex index = m_dirs->index(m_folder);
    // A folder the model has no index for leaves the tree where it is, but the file list below is
    // still refreshed for it.
    if (index.isValid()) {
        DirLoad->setCurrentIndex(index);
        DirLoad->scrollTo(index);
    }
    DirLoad_Change();
}

void frmAtonce::DriveLoad_Change()
{
    setFolder(DriveLoad->currentText());
}

void frmAtonce::DirLoad_Change()
{
    fileLoad->clear();
    // Lists whatever LoadCommands::tradeFilesOf finds in the current folder, replacing the
    // previous contents.
    fileLoad->addItems(LoadCommands::tradeFilesOf(m_folder));
    m_panels[0]->setText(QStringLiteral("Total Files : ") + QString::number(fileLoad->count()));
}

void frmAtonce::cmdSet_Click()
{
    txtPath->setText(QDir::toNativeSeparators(m_folder));
}

void frmAtonce::cmdUpload_Click()
{
    // The load yields between files: the window stays until it ends.
    const WindowWork work(*this);
    // The folder of the folder list is loaded, whatever "Set" last put in the path box.
    const QString folder = m_folder;
    // Disabled while the load runs, so a click handled during the load cannot start a second one.
    cmdUpload->setEnabled(false);
    const bool ran = m_commands.LoadFolder(folder, [this](int number, const QString &name) {
        // A callback with number 0 marks the end of the run; any other number is the file now
        // being loaded.
        if (number == 0) {
            m_panels[2]->setText(QStringLiteral("Upload Complete"));
            return;
        }
        m_panels[1]->setText(QStringLiteral("Current File : ") + QString::number(number));
        m_panels[2]->setText(QStringLiteral("File : ") + name);
    });
    // The folder is stored with a trailing slash only after a load that ran. If the load was
    // refused, the stored path stays and the refusal text is shown.
    if (ran)
        m_commands.setAtOncePath(withSlash(folder));
    else
        m_panels[2]->setText(LoadCommands::refusedText());
    cmdUpload->setEnabled(true);
}

void frmAtonce::closeEvent(QCloseEvent *event)
{
    drainEventsBeforeClose(*this, m_ctx.ui);
    QDialog::closeEvent(event);
}

frmAtonce *ShowAtOnce(AppContext &ctx, LoadCommands &commands, QWidget *parent)
{
    // The factory lambda captures ctx, commands and parent by reference and builds the window with
    // them.
    frmAtonce *window = ShowSingleWindow<frmAtonce>(parent, [&] { return new frmAtonce(ctx, commands, parent); });
    return window;
}

} // namespace kav

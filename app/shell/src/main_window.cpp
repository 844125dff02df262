// The main window: its parts, the start-up and shut-down sequences, the help menu and the
// debug strip.
#include "shell/main_window.h"

#include <filesystem>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "core/database.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/log.h"
#include "dao/database.h"
#include "dao/files.h"
#include "runtime/error.h"
#include "forms/colour.h"
#include "forms/fatal.h"
#include "forms/fonts.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "help_key.h"
#include "page_area.h"
#include "page_menus.h"
#include "shell/about.h"
#include "shell/start_screen.h"
#include "shell/startup.h"
#include "shell/translations.h"

namespace {

frmMain* gMain = nullptr;

int px(int twips) { return twips / 15; }

constexpr int kStatusHeightTwips = 255;

// The window keeps its default size where the screen has room for it, and takes the
// screen's free area where it has not (a small screen, or a large scale factor): what
// does not fit then scrolls in the page area. The frame (a window manager's title bar and
// borders) counts; it is known once the window manager has framed the shown window.
void fitToScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    const QSize frame = window->frameGeometry().size() - window->size();
    const QSize size = window->size().boundedTo(free.size() - frame);
    if (size == window->size()) return;
    window->resize(size);
    window->move(free.topLeft());
}

}  // namespace

frmMain* mainWindow() { return gMain; }

frmMain::frmMain(QWidget* parent) : QMainWindow(parent) {
    gMain = this;
    wizard::setHost(this);
    setObjectName("frmMain");
    // Room for the widest page (the calendar, the card write page) and the tallest.
    resize(960, 720);
    auto* central = new QWidget(this);
    // The step bar, the pages and the status strip are laid out for the program's font;
    // the menu bar keeps the desktop's.
    central->setFont(forms::formFont());
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildBar();
    // The pages live in a scroll area: where the screen is smaller than a page, the page
    // scrolls rather than losing its right or bottom edge.
    auto* pages = new shell::PageScroller(central);
    pages->setObjectName("pageScroller");
    pages->setFrameShape(QFrame::NoFrame);
    pages->setWidgetResizable(true);
    client_ = new shell::PageArea;
    client_->setObjectName("mdiClient");
    // The page area's grey is fixed, so the fields, buttons and texts of the pages on it
    // are too; the area paints it itself (page_area.cpp).
    forms::setFixedLook(client_, forms::rgb(0xAB, 0xAB, 0xAB));
    pages->setWidget(client_);
    buildStatus();
    column->addWidget(picWizard_);
    column->addWidget(pages, 1);
    column->addWidget(picStatus_);
    setCentralWidget(central);
}

frmMain::~frmMain() {
    dao::setWriteGuard({});
    if (gMain == this) gMain = nullptr;
    wizard::clearHost(this);
}

void frmMain::buildMenu() {
    mnuHelp_ = menuBar()->addMenu("ﾍﾙﾌﾟ(&H)");
    connect(mnuHelp_->addAction("目次(&C)"), &QAction::triggered, this, [] { gsbHelpContents(); });
    connect(mnuHelp_->addAction("ｷｰﾜｰﾄﾞ(&I)"), &QAction::triggered, this, [] { gsbHelpIndex(); });
    mnuHelp_->addSeparator();
    connect(mnuHelp_->addAction("ﾊﾞｰｼﾞｮﾝ情報(&A)"), &QAction::triggered, this, [this] {
        frmAbout about(this);
        about.exec();
    });
    mnuHelpBar1_ = mnuHelp_->addSeparator();
    mnuHelpBar1_->setVisible(false);
    mnuHelpFimware_ = mnuHelp_->addAction("ﾌｧｰﾑｳｪｱのﾊﾞｰｼﾞｮﾝｱｯﾌﾟ(&V)");
    mnuHelpFimware_->setVisible(false);
    connect(mnuHelpFimware_, &QAction::triggered, this, [this] {
        wizard_->hide();
        forms::doEvents();
        msbShowWizard(7);
    });
    pageMenus_ = new shell::PageMenus(menuBar(), client_, {mnuHelp_->menuAction()}, this);
}

void frmMain::buildStatus() {
    picStatus_ = new QWidget(this);
    picStatus_->setObjectName("picStatus");
    picStatus_->setFixedHeight(px(kStatusHeightTwips) + 2);
    auto* row = new QHBoxLayout(picStatus_);
    row->setContentsMargins(4, 0, 4, 0);
    lblFileName_ = new QLabel(picStatus_);
    lblDatabase_ = new QLabel("Open", picStatus_);
    lblUserName_ = new QLabel(picStatus_);
    for (QLabel* l : {lblFileName_, lblDatabase_, lblUserName_}) {
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->installEventFilter(this);
    }
    row->addWidget(lblFileName_, 1);
    row->addWidget(lblDatabase_);
    row->addWidget(lblUserName_);
    picStatus_->setVisible(false);
}

void frmMain::MDIForm_Load() {
    // 1. No window is shown yet: the hourglass is kept for the windows to come.
    forms::setScreenPointer(forms::vbHourglass);
    // Qt's standard dialogs in Japanese from the first message on.
    shell::installQtTranslations();
    forms::doEvents();
    // 2. - 3.
    instance_ = std::make_unique<shell::SingleInstance>(gfnsAppPath());
    if (!instance_->acquired()) {
        forms::setScreenPointer(forms::vbDefault);
        // The user, asked, chose not to take the folder: the program ends without more.
        if (instance_->refusal() != shell::SingleInstance::Refusal::Declined)
            forms::MsgBox(shell::refusalMessage(instance_->refusal()), forms::vbExclamation);
        forms::endProgram();
    }
    guardTheFolder();
    gfnlSetSysMenu(this, kSysMenuClose, false);
    // 4. - 7. A refused start shows its message alone and ends: the window is never shown.
    gstrDataPath = gfnsAddBackslash(gfnsAppPath());
    gintLogMode = vbBool(gfnfFileExists(gstrDataPath + std::string(kSoftLog)));
    std::string me;
    if (!mfnfUserLock(true, &me)) {
        instance_.reset();  // this copy ends here: the folder is free for the next at once
        forms::endProgram();
    }
    lblUserName_->setText(QString::fromStdString(me));
    lblUserName_->setToolTip(QString::fromStdString(me));
    mfnfCheckEnvironment();
    // 8. The caption is the window's before it is shown. The window is shown with the
    // start screen already in it, so that its first frame is the start screen (all the
    // start's work is done by then, and the frame follows the show at once); in log mode it
    // is shown here, drawn, for the debug question to come over it.
    forms::setScreenPointer(forms::vbDefault);
    setWindowTitle(QString::fromUtf8(kAppTitle.data(), static_cast<int>(kAppTitle.size())));
    buildMenu();
    fitToScreen(this);
    if (gintLogMode) {
        show();
        forms::doEvents();
        fitToScreen(this);
    }
    // 9. The application's help file: F1 opens it in every window, at the window's topic.
    setHelpOwner(this);
    setAppHelpFile(gstrDataPath + (gfBrandMode ? "RDX.chm" : "QPN_RDX.chm"));
    new shell::HelpKey(this);
    // 10. - 14.
    if (gintLogMode) startupDebugQuestion();
    picStatus_->setVisible(gintLogMode != 0);
    lblFileName_->setText({});
    lblFileName_->setToolTip({});
    gfServiceMode = gintLogMode;
    stepNo_ = 0;
    // 15. The start screen through its load: its show operation would delete Regist.dat,
    // the copy the restore offer below is about.
    wizard_ = new frmWizard(this, client_);
    wizard_->Form_Load();
    if (!isVisible()) {
        show();
        fitToScreen(this);
        // Shown, the page area has its size: the screen centres in it and takes the focus.
        wizard_->centre();
        gsbSetFocus(wizard_->cmdItem(0));
    }
    forms::doEvents();
    // 16. - 17.
    if (mfnfRestoreFile()) {
        wizard_->tmrNow()->setEnabled(false);
        wizard_->hide();
        forms::doEvents();
        msbShowWizard(0);
    }
    gsbWriteLog("プログラム起動");
}

// Every write to the folder's files asks first whether this copy still holds the folder,
// and the refresh tells when it finds it taken; either way the user is told at once.
void frmMain::guardTheFolder() {
    dao::setWriteGuard([this](const std::filesystem::path& file) {
        if (!instance_ || !instance_->inFolder(file) || instance_->holds()) return;
        // A write that comes while the user is being told (a timer's) is refused.
        if (folderLost_) runtime::raise(runtime::err::PermissionDenied);
        folderLost();
    });
    instance_->whenLost([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!folderLost_) folderLost();
            },
            Qt::QueuedConnection);
    });
}

void frmMain::folderLost() {
    folderLost_ = true;
    const shell::SingleInstance::Holder now = instance_->holderNow();
    const std::string text = shell::folderTakenMessage(now.host.empty() ? "(不明なパソコン)" : now.host,
                                                       now.user.empty() ? "(不明なユーザー)" : now.user);
    forms::setScreenPointer(forms::vbDefault);
    while (forms::MsgBox(text, forms::vbYesNo | forms::vbExclamation) == forms::vbYes)
        if (keepEditAwayFromFolder()) break;
    forms::endProgram();
}

void frmMain::startupDebugQuestion() {
    const std::string log = gstrDataPath + std::string(kSoftLog);
    std::error_code ec;
    if (gfnfFileExists(log) && std::filesystem::file_size(log, ec) > 0x100000) gsbDeleteFile(log);
    if (forms::MsgBox("デバッグモードです。\r\nデバッグモードを解除しますか？", forms::vbYesNo | forms::vbQuestion) ==
        forms::vbYes) {
        gintLogMode = vbFalse;
        // The developer's marker keeps the log when debug mode is left.
        if (!gfnfFileExists(gstrDataPath + "frmMain.frm")) gsbDeleteFile(log);
    }
}

bool frmMain::event(QEvent* event) {
    const bool handled = QMainWindow::event(event);
    // A window manager frames the window after it is shown, and says so only by moving it:
    // the first frame seen is fitted once more, so that the title bar does not push the
    // bottom of the window off the screen. Later moves and sizes are the user's.
    const QEvent::Type type = event->type();
    if (!frameFitted_ && isVisible() && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) &&
        frameGeometry().size() != size()) {
        frameFitted_ = true;
        fitToScreen(this);
    }
    return handled;
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Only the program closes this window; the user's close command is refused.
    if (!closingByProgram_) {
        event->ignore();
        return;
    }
    event->accept();
}

void frmMain::unloadByProgram() {
    if (unloaded_) return;
    closingByProgram_ = true;
    shutDown();
    close();
}

void frmMain::shutDown() {
    unloaded_ = true;
    mfnfUserLock(false);
    gsbHtmlHelpClose();
    unloadActivePage();
    gsbCloseDatabase(gdbWork);
    gsbCompactDatabase(gstrDataPath + std::string(kMasterDat));
    for (std::string_view name : {kRegistDat, kTempDbDat, kTempDat, std::string_view("CardData.crd")})
        gsbDeleteFile(gstrDataPath + std::string(name));
    gsbWriteLog("プログラム終了");
    instance_.reset();
}

void frmMain::lblDatabase_DblClick() {
    if (lblDatabase_->text() != "Open") {
        gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
        lblDatabase_->setText("Open");
    } else {
        gsbCloseDatabase(gdbWork);
        lblDatabase_->setText("Close");
    }
}

void frmMain::lblUserName_DblClick() {
    dao::Database db;
    gsbOpenDatabase(db, gstrDataPath + std::string(kMasterDat));
    try {
        db.execute("UPDATE tblOption SET fldOptionValue = '' WHERE fldOptionItem = '使用ユーザー'");
    } catch (...) {
        gsbErrorMsg("", false);
    }
    db.close();
    lblUserName_->setText({});
    lblUserName_->setToolTip({});
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == lblDatabase_) {
            lblDatabase_DblClick();
            return true;
        }
        if (watched == lblUserName_) {
            lblUserName_DblClick();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i <= 10; ++i) {
            QLabel* step = lblWizard_[static_cast<std::size_t>(i)];
            if (watched == step) {
                // A filter sees the press even while the label is disabled: a held bar (or
                // a disabled window) takes no click.
                if (step->isEnabled()) lblWizard_Click(i);
                return true;
            }
        }
        if (watched == lblHighlight_) return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

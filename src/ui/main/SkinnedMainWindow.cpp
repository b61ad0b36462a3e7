/*
 * Runs the dialer's main window over a skin picture and routes each of its controls to the session
 * object holding the dialer logic. Loading goes through the SkinnedDialog base, which calls back
 * here for the number field, menu entries, button commands and sliders; commands, menu entries and
 * keys end in RunAction. The number box hands typed keys and pastes to TypeCharacter and
 * PasteNumber, so the box stays unchanged during a call. Messages and timers reach the session
 * through the adapter, the redial menu is rebuilt from history_ on each change, and the position
 * is restored in Run and saved in EndModal.
 */
#include "ui/main/SkinnedMainWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QUrl>

#include <chrono>
#include <optional>

#include "app/SessionCodes.h"
#include "app/Version.h"
#include "language/LanguageTable.h"
#include "platform/Paths.h"
#include "platform/qt/MessageBox.h"
#include "settings/StringCipher.h"
#include "ui/ScreenPlacement.h"
#include "ui/SiteAddresses.h"
#include "ui/WindowTexts.h"
#include "ui/browser/BrowserWindow.h"
#include "ui/controls/SkinButton.h"
#include "ui/main/NumberText.h"

namespace dialer::ui {
namespace {

// Redial entries take commands 32793 up to 32802; the skin menus follow at 32803, ten commands per
// menu, matching kMenuEntries.
constexpr int kFirstRedialCommand = 32793;
constexpr int kFirstMenuCommand = 32803;
constexpr int kMenuEntries = 10;

// Button actions of the main skin's BUTTONINFO entries.
enum Action {
    // Actions 1 to 12 type kPadKeys[action - 1]: 10 types "*", 11 types "0" and 12 types "#".
    kActionLastKey = 12,
    kActionMinimise = 13,
    kActionClose = 14,
    kActionMicOff = 15,
    kActionSpeakerOff = 16,
    kActionSettings = 17,
    kActionLogin = 18,
    kActionRedialMenu = 19,
    kActionCall = 20,
    kActionClear = 21,
    kActionHangUp = 22,
    // Actions 23 to 32 open the link whose number is the action itself; 33 to 35 pop up skin menus
    // 1 to 3.
    kActionFirstLink = 23,
    kActionLastLink = 32,
    kActionFirstMenu = 33,
    kActionLastMenu = 35,
    kActionTestCall = 36,
    kActionAbout = 37,
    kActionCallLog = 38,
};

// Skin menu entry types: the action each runs.
int MenuEntryAction(int type) {
    // A result of 0 means the entry runs no action; type 3 is handled by OnSkinMenuItem before
    // this is asked.
    switch (type) {
        case 1:
            return kActionSettings;
        case 2:
            return kActionLogin;
        case 4:
            return kActionCall;
        case 5:
            return kActionHangUp;
        case 6:
            return kActionClear;
        case 7:
            return kActionTestCall;
        case 8:
            return kActionAbout;
        case 9:
            return kActionCallLog;
        default:
            return 0;  // 3 opens a link; others do nothing
    }
}

constexpr char kPadKeys[] = "123456789*0#";

// Where the window was last: the settings store's values.
constexpr const char* kWindowX = "MainWindowX";
constexpr const char* kWindowY = "MainWindowY";

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A colour as the skin files write it: decimal, red in the low byte.
QColor SkinColour(const std::string& text, QColor fallback) {
    // Example: "255" gives pure red and "65280" pure green; bits above the third byte are dropped,
    // and text that is not an unsigned decimal gives the fallback.
    bool ok = false;
    const unsigned value = QString::fromStdString(text).toUInt(&ok);
    if (!ok) {
        return fallback;
    }
    return {static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
            static_cast<int>((value >> 16) & 0xFF)};
}

std::string Language(const std::string& key) {
    // Returns the language table's text for the key; OnSkinMenuItem treats an empty result as no
    // translation.
    return language::LanguageTable::Instance().Get(key);
}

}  // namespace

// typed_ receives each dial character and "\b" for Backspace, and paste_ takes over every paste,
// leaving the window to decide whether the box changes.
NumberBox::NumberBox(QWidget* parent, std::function<void(char)> typed, std::function<void()> paste)
    : QLineEdit(parent), typed_(std::move(typed)), paste_(std::move(paste)) {
    setObjectName("NUMBER_BOX");
    setAccessibleName(objectName());
}

void NumberBox::keyPressEvent(QKeyEvent* event) {
    // Paste is checked first, so Ctrl+V never reaches QLineEdit's own paste with unfiltered
    // clipboard text.
    if (event->matches(QKeySequence::Paste)) {
        paste_();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->ignore();  // the window's keys: call, clear or hang up
            return;
        case Qt::Key_Backspace:
            // Backspace goes through the window too, which skips it during a call.
            typed_('\b');
            return;
        default:
            break;
    }
    const QString text = event->text();
    // Ctrl and Alt combinations skip the filter so shortcuts such as copy reach QLineEdit below.
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    if (text.size() == 1 && text[0].isPrint() && !command) {
        const char character = text[0].toLatin1();
        // Any other single printable character is refused with a beep instead of being inserted.
        if (IsDialCharacter(character)) {
            typed_(character);
        } else {
            QApplication::beep();
        }
        return;
    }
    QLineEdit::keyPressEvent(event);  // moving, selecting, copying
}

void NumberBox::contextMenuEvent(QContextMenuEvent* event) {
    // Qt's standard menu is kept, but the action named edit-paste is cut from its own handler and
    // sent to paste_; the menu deletes itself when closed.
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (QAction* action : menu->actions()) {
        if (action->objectName() == "edit-paste") {
            action->disconnect();
            connect(action, &QAction::triggered, this, [this] { paste_(); });
        }
    }
    menu->popup(event->globalPos());
}

namespace {

// A link of the login answer as the browser window's placement.
LinkPlacement ToPlacement(const web::LinkEntry& link) {
    // Placement numbers 1 to 6 become these words, so 2 gives "CENTER"; 0 and anything past 6 give
    // an empty word.
    static constexpr std::array<const char*, 7> kWords = {"",      "POS", "CENTER", "LEFT",
                                                          "RIGHT", "TOP", "BOTTOM"};
    const auto index = static_cast<std::size_t>(link.placement);
    return {QRect(link.rect.x, link.rect.y, link.rect.width, link.rect.height),
            index < kWords.size() ? kWords[index] : ""};
}

}  // namespace

// The tray gets three callbacks: open the window, show the about box, and quit. history_ reads the
// user ID and the session's test number at each use and rebuilds the redial menu on every change;
// openPage_ opens a browser window with the skin's application icon.
SkinnedMainWindow::SkinnedMainWindow(settings::AppSettings& settings, MainWindowServices services)
    : adapter_([this](std::uint32_t message, std::uint64_t first,
                      std::int64_t second) { session_->OnMessage(message, first, second); },
               [this](int id) { session_->OnTimer(id); }),
      children_(this, services.store, services.resolver, services.ringtones, services.makeRecorder),
      tray_(platform::SkinsFolder(), QIcon(), QIcon(),
            {[this] { OpenFromTray(); }, [this] { ShowAbout(); },
             [this] {
                 // The tray's quit is ignored while the settings or login window is open.
                 const app::SessionState& state = session_->State();
                 if (!state.settingsOpen && !state.loginOpen) {
                     Post(app::kCloseMessage, 0, 0);
                 }
             }}),
      settings_(settings),
      sip_(std::move(services.sip)),
      store_(services.store),
      history_(
          services.history, platform::DataFolder(), [this] { return settings_.userId; },
          [this] { return session_->State().testNumber; }, [this] { UpdateRedialMenu(); }),
      ringDownloader_(this),
      ringDownloads_(
          platform::DataFolder(),
          [this](const std::string& url, const std::string& file) {
              return ringDownloader_.StartDownload(url, file, app::kRingDownloadDone,
                                                   web::kFileLimits);
          },
          [this] { StartTimer(app::kRingQueueTimer.id, app::kRingQueueTimer.period); }),
      redialMenu_(new QMenu(this)),
      links_(std::move(services.links)),
      openPage_([this](const QUrl& page, const QString& title, QRect frame) {
          OpenBrowserPage(this, page, title, frame, platform::SkinsFolder() / "appicon.ico");
      }) {
    setObjectName("MainDialerWindow");
    // The base learns where the skin package and definition file are, and that the package is to
    // be unpacked, before any LoadSkin.
    SetPackagePath(platform::SkinsFolder() / "skin.sk");
    SetSkinsFolder(platform::SkinsFolder());
    SetSkinFile("skin.ini");
    SetUnpack(true);
    redialMenu_->setObjectName("REDIAL_MENU");
    // Three empty skin menus, filled by OnSkinMenuItem; this order is what RunMenuCommand and
    // actions 33 to 35 index.
    for (int menu = 0; menu < 3; ++menu) {
        menus_[static_cast<std::size_t>(menu)] = new QMenu(this);
        menus_[static_cast<std::size_t>(menu)]->setObjectName(QString("SKIN_MENU%1").arg(menu + 1));
    }
    numberBox_ = new NumberBox(
        this, [this](char key) { TypeCharacter(key); }, [this] { PasteNumber(); });
    // The price of the number is looked up while it is typed.
    connect(numberBox_, &QLineEdit::textChanged, this,
            [this](const QString& text) { session_->NumberBoxEdited(text.toStdString()); });
    // The session receives history_ rather than the given history, so redial changes pass through
    // the wrapper that refreshes the redial menu.
    session_ = std::make_unique<app::MainDialerWindow>(
        settings, app::MainWindowParts{
                      *this, children_, tray_, *sip_, services.sounds, services.ringtones,
                      services.account, history_, services.store,
                      settings::SettingsEnvironment{services.resolver, platform::SkinsFolder(),
                                                    platform::DataFolder(), ""},
                      &NowSeconds, &ringDownloads_});
    children_.SetIncomingCallActions([this] { session_->AnswerIncomingCall(); },
                                     [this] { session_->EndIncomingCall(); });
}

SkinnedMainWindow::~SkinnedMainWindow() = default;

int SkinnedMainWindow::Run() {
    session_->Start();
    // The saved place is applied before the first show, and focus goes to the box so typed keys
    // land there.
    RestorePosition();
    show();
    numberBox_->setFocus();
    // An event loop of its own rather than the dialog's: hiding the window to the tray
    // or behind the login window must not end the dialer.
    QEventLoop loop;
    // done() emits finished, ending this loop with the result given to EndModal.
    connect(this, &QDialog::finished, &loop, &QEventLoop::exit);
    const int result = loop.exec();
    session_->Shutdown();
    return result;
}

bool SkinnedMainWindow::LoadSkin() {
    // LoadSkin is entered twice: the session's call sets loadingSkin_ and runs LoadSkinWindow,
    // which reads the definition file through this same virtual method. The inner call empties the
    // three menus first, so a reload does not add its entries twice, and then does the base's
    // reading.
    if (loadingSkin_) {  // the base's reading of the definition file
        for (QMenu* menu : menus_) {
            menu->clear();
        }
        return SkinnedDialog::LoadSkin();
    }
    loadingSkin_ = true;
    const bool loaded = LoadSkinWindow();
    loadingSkin_ = false;
    if (!loaded) {
        return false;
    }
    const auto skins = platform::SkinsFolder();
    ReadSiteAddresses(skins / "skin.ini", settings_);
    // The service's prefixes are copied to the settings that PasteNumber and SetNumber clean
    // numbers with.
    settings_.prefixToAdd = Service().prefixToAdd;
    settings_.prefixToRemove = Service().prefixToRemove;
    const QIcon icon(QString::fromStdString((skins / "appicon.ico").string()));
    // A missing icon file leaves the current icon; the tray still gets the window's icon and the
    // mail icon.
    if (!icon.isNull()) {
        setWindowIcon(icon);
    }
    tray_.SetIcons(windowIcon(), QIcon(QString::fromStdString((skins / "mailicon.ico").string())));
    return true;
}

void SkinnedMainWindow::OnSkinPhoneNumber(const skin::FieldEntry& entry) {
    // Only field 1 is the number box; other fields are ignored.
    if (entry.number != 1) {
        return;
    }
    numberBox_->setGeometry(entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height);
    QFont font = numberBox_->font();
    if (!entry.texts[1].empty()) {
        font.setFamily(QString::fromStdString(entry.texts[1]));
    }
    const int pixels = QString::fromStdString(entry.texts[2]).toInt();
    // The skin's pixel size counts only if it is positive and under twice the box height: for a
    // box 20 high, 1 to 39.
    if (pixels > 0 && pixels < entry.rect.height * 2) {
        font.setPixelSize(pixels);
    }
    numberBox_->setFont(font);
    const QColor background = SkinColour(entry.texts[4], Qt::white);
    const QColor text = SkinColour(entry.trailing[1], Qt::black);
    numberBox_->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: none; }")
                                  .arg(background.name(), text.name()));
    // Raised so the box stays above the skin's picture.
    numberBox_->raise();
    numberBox_->show();
}

void SkinnedMainWindow::OnSkinMenuItem(const skin::MenuEntry& entry) {
    // Entry indexes stop at 9 because each menu owns only ten command numbers.
    if (entry.menu < 1 || entry.menu > 3 || entry.index >= kMenuEntries) {
        return;
    }
    QMenu* menu = menus_[static_cast<std::size_t>(entry.menu - 1)];
    // The entry's first text is a language key; when the table has nothing for it, the key itself
    // becomes the label.
    std::string text = Language(entry.texts[0]);
    if (text.empty()) {
        text = entry.texts[0];
    }
    QAction* action = menu->addAction(QString::fromStdString(text));
    // Texts that are not numbers give 0, which runs nothing.
    const int type = QString::fromStdString(entry.texts[1]).toInt();
    const int link = QString::fromStdString(entry.texts[2]).toInt();
    connect(action, &QAction::triggered, this, [this, type, link, title = action->text()] {
        if (type == 3) {
            OpenLink(link, title);
        } else if (const int mapped = MenuEntryAction(type); mapped != 0) {
            RunAction(mapped);
        }
    });
}

void SkinnedMainWindow::OnSkinCommand(int command) {
    RunAction(command);
}

void SkinnedMainWindow::RunAction(int action) {
    const app::SessionState& state = session_->State();
    if (action >= 1 && action <= kActionLastKey) {
        TypeCharacter(kPadKeys[action - 1]);
        return;
    }
    if (action >= kActionFirstLink && action <= kActionLastLink) {
        QString title;
        for (const SkinButton* button : Buttons()) {
            // Buttons count from 0, so the button with index 22 gives the title for action 23; the
            // last matching button wins.
            if (button->Index() + 1 == action) {
                title = button->toolTip();
            }
        }
        OpenLink(action, title);
        return;
    }
    if (action >= kActionFirstMenu && action <= kActionLastMenu) {
        PopUp(menus_[static_cast<std::size_t>(action - kActionFirstMenu)], nullptr);
        return;
    }
    switch (action) {
        case kActionMinimise:
            // Minimising hides the window to the tray; the local loop in Run keeps the dialer
            // running.
            tray_.Notify(Language("IDS_NOTIFICATION_ALERADY_RUNNING"), 500, 6000, 500);
            hide();
            break;
        case kActionClose:
            // Close is ignored during a call.
            if (!state.inCall) {
                Post(app::kCloseMessage, 0, 0);
            }
            break;
        case kActionMicOff:
            sip_->SetMicLevel(0);
            // The slider is moved to 0 too, so it shows the level just set.
            SetSliderPos("TRACKBAR_MIC", 0);
            break;
        case kActionSpeakerOff:
            sip_->SetSpeakerLevel(0);
            SetSliderPos("TRACKBAR_SP", 0);
            break;
        case kActionSettings:
            session_->SettingsButton();
            break;
        case kActionLogin:
            session_->LoginButton();
            break;
        case kActionRedialMenu:
            PopUp(redialMenu_, "REDIAL");
            break;
        case kActionCall:
            Call();
            break;
        case kActionClear:
            numberBox_->clear();
            break;
        case kActionHangUp:
            session_->HangUpButton();
            break;
        case kActionTestCall:
            if (const std::string number = session_->TestCallButton(); !number.empty()) {
                numberBox_->setText(QString::fromStdString(number));
            }
            break;
        case kActionAbout:
            ShowAbout();
            break;
        case kActionCallLog:
            if (const std::string number = session_->CallLogButton(); !number.empty()) {
                numberBox_->setText(QString::fromStdString(number));
            }
            break;
        default:
            break;
    }
    // Focus returns to the box after every action in the switch; keys, links and menus return
    // earlier.
    numberBox_->setFocus();
}

void SkinnedMainWindow::RunMenuCommand(int command) {
    // Example: 32795 triggers redial entry 2; 32816 is 13 past 32803, so menu index 1 (the second
    // menu), entry 3.
    if (command >= kFirstRedialCommand && command < kFirstMenuCommand) {
        const auto actions = redialMenu_->actions();
        const int position = command - kFirstRedialCommand;
        if (position < actions.size()) {
            actions[position]->trigger();
        }
        return;
    }
    const int menu = (command - kFirstMenuCommand) / kMenuEntries;
    const int position = (command - kFirstMenuCommand) % kMenuEntries;
    // Commands below 32793 or past the third menu's ten end here and do nothing; positions past a
    // menu's entries are skipped.
    if (command < kFirstMenuCommand || menu > 2) {
        return;
    }
    const auto actions = menus_[static_cast<std::size_t>(menu)]->actions();
    if (position < actions.size()) {
        actions[position]->trigger();
    }
}

void SkinnedMainWindow::PopUp(QMenu* menu, const char* buttonName) {
    // The menu opens under the named button's lower left corner when the window has such a child,
    // else at the cursor.
    QPoint at = QCursor::pos();
    if (buttonName != nullptr) {
        if (const auto* button = findChild<QWidget*>(buttonName)) {
            at = button->mapToGlobal(QPoint(0, button->height()));
        }
    }
    menu->popup(at);
}

void SkinnedMainWindow::Call() {
    session_->CallButton(numberBox_->text().toStdString());
    // The box is repainted after the session has handled the call.
    numberBox_->update();
}

void SkinnedMainWindow::RestorePosition() {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    if (store_ == nullptr || !store_->ReadDword(kWindowX, x) || !store_->ReadDword(kWindowY, y)) {
        return;  // the window system's choice
    }
    // ReopenPosition gets the saved point, the window size and the usable area of every screen; a
    // stored 4294967196 becomes -100.
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) {
        screens.push_back(screen->availableGeometry());
    }
    // Stored as the 32 bits of a signed number: screens left of or above the first one.
    move(ReopenPosition({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}, size(),
                        screens));
}

void SkinnedMainWindow::SavePosition() {
    // Only a visible window writes its place; negative coordinates are stored as their bit
    // pattern, so -100 becomes 4294967196.
    if (store_ != nullptr && isVisible()) {
        store_->WriteDword(kWindowX, static_cast<std::uint32_t>(pos().x()));
        store_->WriteDword(kWindowY, static_cast<std::uint32_t>(pos().y()));
    }
}

void SkinnedMainWindow::TypeCharacter(char key) {
    // During a call the box stays unchanged, yet every key, Backspace included, is posted to the
    // session as kTypedCharacter.
    if (!session_->State().inCall) {
        if (key == '\b') {
            numberBox_->backspace();
        } else {
            numberBox_->insert(QString(QChar(key)));
        }
    }
    Post(app::kTypedCharacter, 0, key);
}

void SkinnedMainWindow::PasteNumber() {
    if (session_->State().inCall) {
        return;  // a pasted number is no set of tones
    }
    // Example: "+1 555-0100" with a prefix to add of "00" inserts "+15550100" at the cursor.
    const std::string number = CleanPastedNumber(QApplication::clipboard()->text().toStdString(),
                                                 settings_.prefixToAdd, settings_.prefixToRemove);
    if (number.empty()) {
        // A clipboard with no dial characters only beeps.
        QApplication::beep();
        return;
    }
    numberBox_->insert(QString::fromStdString(number));
}

void SkinnedMainWindow::UpdateRedialMenu() {
    // Rebuilt from scratch at each change, in the list's own order, which is also the order the
    // redial command numbers address.
    redialMenu_->clear();
    for (const std::string& number : history_.List().Numbers()) {
        const QString text = QString::fromStdString(number);
        connect(redialMenu_->addAction(text), &QAction::triggered, this,
                [this, text] { numberBox_->setText(text); });
    }
}

void SkinnedMainWindow::OpenLink(int link, const QString& title) {
    const app::SessionState& state = session_->State();
    // The query carries the session's user ID and PIN, the service's dialer ID and the link
    // number, passed through StringCipher's Encrypt and sent as the d parameter of the service
    // URL.
    const std::string query = "uid=" + state.userId + ";pin=" + state.pin +
                              ";dialerid=" + Service().dialerId + ";urlid=" + std::to_string(link);
    const QUrl page(
        QString::fromStdString(Service().url + "?d=" + settings::StringCipher().Encrypt(query)));
    // Nothing opens without a service URL or when the address is not a valid URL.
    if (!page.isValid() || Service().url.empty()) {
        return;
    }
    openPage_(page, title, LinkFrame(link));
}

QRect SkinnedMainWindow::AvailableScreen() const {
    // The window's own screen, else the primary one, else a fixed 1024 by 768 area at the origin.
    const QScreen* screen =
        this->screen() != nullptr ? this->screen() : QApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Where the login answer's link table places the browser window of `link`.
QRect SkinnedMainWindow::LinkFrame(int link) const {
    // With no link callback or no entry for the link, PlaceBrowserWindow gets no placement and
    // decides from the window's frame and the screen alone.
    const web::LinkTable table = links_ ? links_() : web::LinkTable{};
    const auto found = table.find(link);
    std::optional<LinkPlacement> placement;
    if (found != table.end()) {
        placement = ToPlacement(found->second);
    }
    return PlaceBrowserWindow(placement ? &*placement : nullptr, frameGeometry(),
                              AvailableScreen());
}

void SkinnedMainWindow::ShowPromotion(const web::Promotion& promotion) {
    const QUrl page(QString::fromStdString(promotion.url));
    if (!page.isValid()) {
        return;
    }
    // The promotion's rectangle is pulled inside the usable screen before the page opens; an
    // invalid address opens nothing.
    openPage_(page, QString::fromStdString(promotion.title),
              PullInsideScreen(QRect(promotion.x, promotion.y, promotion.width, promotion.height),
                               AvailableScreen()));
}

// The upgrade offer's "What's new?" page, placed as the link table's link 0.
void SkinnedMainWindow::OpenWhatsNew(const std::string& address) {
    const QUrl page(QString::fromStdString(address));
    if (!page.isValid()) {
        return;
    }
    openPage_(page, QString::fromStdString(Language("AUTO_UPGRADE__TITLE_TEXT")), LinkFrame(0));
}

// The tray's open: the window comes to the front, unless the login window is open and
// asks to be shown alone.
void SkinnedMainWindow::OpenFromTray() {
    if (session_->State().loginOpen && settings_.dialerFlags.showLoginOnly != 0) {
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

void SkinnedMainWindow::ShowAbout() {
    // exec() below runs a nested event loop during which the tray can ask again; the flag keeps a
    // second box from opening.
    if (aboutOpen_) {
        return;  // the tray's menu asks again while it is open
    }
    aboutOpen_ = true;
    // The box lives on the stack, and everything parented to it goes with it when this method
    // returns.
    QDialog about(this);
    about.setObjectName("AboutBox");
    about.setWindowTitle(LanguageText("ABOUT_TITLE", "About"));
    auto* layout = new QGridLayout(&about);
    layout->setContentsMargins(20, 20, 20, 16);
    layout->setHorizontalSpacing(16);
    auto* picture = new QLabel(&about);
    picture->setPixmap(windowIcon().pixmap(48, 48));
    layout->addWidget(picture, 0, 0, 3, 1, Qt::AlignTop);
    auto* name = new QLabel(LanguageText("ABOUT_LINE1", "Dialer"), &about);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    name->setFont(bold);
    layout->addWidget(name, 0, 1);
    layout->addWidget(new QLabel(LanguageText("ABOUT_LINE2", ""), &about), 1, 1);
    layout->addWidget(new QLabel(QString("Version %1").arg(app::kVersion), &about), 2, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &about);
    connect(buttons, &QDialogButtonBox::accepted, &about, &QDialog::accept);
    layout->addWidget(buttons, 3, 0, 1, 2);
    about.exec();
    aboutOpen_ = false;
}

void SkinnedMainWindow::OnSkinSliderChanged(const std::string& name, int, int position) {
    // Slider positions 0 to 100 become levels 0 to 255 by integer division: 50 gives 127.
    const int level = 255 * position / 100;
    numberBox_->setFocus();
    if (name == "TRACKBAR_SP") {
        sip_->SetSpeakerLevel(level);
    } else if (name == "TRACKBAR_MIC") {
        sip_->SetMicLevel(level);
    }
}

void SkinnedMainWindow::keyPressEvent(QKeyEvent* event) {
    const bool inCall = session_->State().inCall;
    // Reached for keys the number box ignores and when another control has focus: Return calls
    // unless a call runs, Escape hangs up during a call and clears the box otherwise.
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!inCall) {
                Call();
            }
            return;
        case Qt::Key_Escape:
            if (inCall) {
                session_->HangUpButton();
            } else {
                numberBox_->clear();
            }
            return;
        default:
            break;
    }
    const QString text = event->text();
    // Dial characters are typed even when the box does not have focus.
    if (text.size() == 1 && IsDialCharacter(text[0].toLatin1())) {
        TypeCharacter(text[0].toLatin1());
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        PasteNumber();
        return;
    }
    SkinnedDialog::keyPressEvent(event);
}

bool SkinnedMainWindow::Post(std::uint32_t message, std::uint64_t firstParameter,
                             std::int64_t secondParameter) {
    return adapter_.Post(message, firstParameter, secondParameter);
}

void SkinnedMainWindow::SetTitle(const std::string& title) {
    setWindowTitle(title.empty() ? QString("Dialer") : QString::fromStdString(title));
}

void SkinnedMainWindow::SetElementText(const std::string& element, const std::string& text) {
    SetLabelText(element, text);
}

// A number handed over by a tel: or sip: link; a call in progress keeps its box.
void SkinnedMainWindow::SetNumber(const std::string& number) {
    if (session_->State().inCall || numberBox_ == nullptr) {
        return;
    }
    // The number is cleaned like a paste, and setting the text also lets the session see the edit
    // through textChanged.
    numberBox_->setText(QString::fromStdString(
        CleanPastedNumber(number, settings_.prefixToAdd, settings_.prefixToRemove)));
    if (isVisible()) {
        // A modal child (settings, incoming call) stays in front of the window.
        QWidget* front = QApplication::activeModalWidget();
        front = front != nullptr ? front : this;
        front->raise();
        front->activateWindow();
    }
}

void SkinnedMainWindow::SetVisible(bool visible) {
    setVisible(visible);
}

void SkinnedMainWindow::ShowMessage(const std::string& text, const std::string& caption,
                                    app::MessageIcon icon) {
    platform::ShowMessageBox(this, text, caption, icon);
}

void SkinnedMainWindow::EndModal(int result) {
    // Saved before done() hides the window, since SavePosition writes only while the window is
    // visible.
    SavePosition();
    done(result);
}

void SkinnedMainWindow::StartTimer(int id, std::chrono::milliseconds period) {
    adapter_.StartTimer(id, period);
}

void SkinnedMainWindow::KillTimer(int id) {
    adapter_.KillTimer(id);
}

bool SkinnedMainWindow::FireTimer(int id) {
    if (!adapter_.TimerRunning(id)) {
        return false;
    }
    session_->OnTimer(id);
    return true;
}

void SkinnedMainWindow::closeEvent(QCloseEvent* event) {
    event->ignore();  // the session logs off first and then closes the window
    Post(app::kCloseMessage, 0, 0);
}

// Does nothing, so no QDialog reject path such as Escape can end or hide the window; it closes
// only through the posted close message.
void SkinnedMainWindow::reject() {}

}  // namespace dialer::ui

/*
 * Builds the default skin as five window layouts, each a WindowSpec with its definition file,
 * picture prefix, size, a background lambda, and its buttons, labels, sliders and extra definition
 * text. DefaultSkin returns them in a fixed order: main, login, incoming, settings, call log. Each
 * background lambda draws only the fixed pieces with the painting helpers. The order of each
 * buttons and labels vector is the order of its definition entries, so the main window fills
 * unused action slots with empty specs to keep later buttons at their positions.
 */
#include "SkinLayout.h"

#include <QPainter>

#include "Painting.h"

namespace skinpainter {
namespace {

// A colour as the definition files write it: decimal, red in the low byte.
QString Colour(const QColor& colour) {
    // Red takes bits 0 to 7, green 8 to 15 and blue 16 to 23. For example, pure red (255, 0, 0)
    // gives "255" and pure blue gives "16711680".
    return QString::number(colour.red() | (colour.green() << 8) | (colour.blue() << 16));
}

// The parameters follow LabelSpec's field order for aggregate initialisation. Initial and last
// default to empty strings.
LabelSpec Label(QString name, QRect rect, int pixels, bool bold, QString alignment, QColor colour,
                QString initial = {}, QString last = {}) {
    return {std::move(name),    rect,           pixels, bold, std::move(alignment), colour,
            std::move(initial), std::move(last)};
}

// Leaves sub empty and toggle false. Callers set these afterwards where needed, as the dial keys
// and tabs do.
ButtonSpec Button(QString name, QRect rect, QString key, ButtonStyle style, QString text = {},
                  Icon icon = Icon::None) {
    return {std::move(name), rect, std::move(key), style, std::move(text), {}, icon};
}

// The main dialer window is 320 by 626. Its button vector ends with 38 entries: 12 keys, 10 icon
// and call buttons, 3 links, 7 empty slots, then 6 more.
WindowSpec MainWindow() {
    WindowSpec window;
    window.file = "skin.ini";
    window.prefix = "main";
    window.size = {320, 626};
    // The lambda repeats the width 320 rather than reading window.size, so a size change must be
    // made here too. The slider tracks drawn below use the same rects as window.sliders, so both
    // must move together.
    window.background = [](QPainter& painter) {
        DrawTopBar(painter, 320, 48, {});
        // The 96-pixel app icon is scaled down into a 24 by 24 box beside the title text.
        painter.drawImage(QRectF(14, 12, 24, 24), RenderAppIcon(96, false));
        DrawText(painter, QRectF(46, 6, 90, 20), "Dialer", 15, true, colour::kText,
                 Qt::AlignLeft | Qt::AlignVCenter);
        FillRounded(painter, QRectF(12, 56, 296, 98), 14, colour::kCard);
        DrawWell(painter, QRectF(12, 162, 296, 52));
        FillRounded(painter, QRectF(12, 564, 296, 30), 10, colour::kCard);
        for (const QRect& track : {QRect(46, 531, 104, 20), QRect(196, 531, 112, 20)}) {
            DrawSliderTrack(painter, track);
        }
        painter.setPen(colour::kLine);
        // These dividers sit in the one-pixel gaps between the menu segments. The segments run
        // from 12 to 110, 111 to 209 and 210 to 308, so the dividers fall at 110.5 and 209.5. The
        // half pixel puts the 1-pixel pen on a single column.
        painter.drawLine(QPointF(110.5, 570), QPointF(110.5, 588));
        painter.drawLine(QPointF(209.5, 570), QPointF(209.5, 588));
    };

    const char* digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "0", "#"};
    const char* letters[] = {"",     "ABC", "DEF",  "GHI", "JKL", "MNO",
                             "PQRS", "TUV", "WXYZ", "",    "+",   ""};
    const char* names[] = {"KEY_1", "KEY_2", "KEY_3", "KEY_4",    "KEY_5", "KEY_6",
                           "KEY_7", "KEY_8", "KEY_9", "KEY_STAR", "KEY_0", "KEY_HASH"};
    // Column is n % 3 and row is n / 3, 103 and 60 pixels apart. For example, n = 4 (key "5")
    // lands at x 115, y 282. The tooltip key is "BUTTON_" plus the digit, such as "BUTTON_*".
    for (int n = 0; n < 12; ++n) {
        ButtonSpec key = Button(names[n], QRect(12 + (n % 3) * 103, 222 + (n / 3) * 60, 90, 52),
                                QString("BUTTON_") + digits[n], ButtonStyle::Key, digits[n]);
        // Keys 1, * and # have empty letters, and 0 shows "+".
        key.sub = letters[n];
        window.buttons.push_back(key);
    }
    auto& b = window.buttons;
    // The trailing numbers count entries from 1 in push order. The twelve keys take 1 to 12, so
    // this button is 13.
    b.push_back(Button("MINIMISE", {256, 11, 26, 26}, "BUTTON_MIN", ButtonStyle::Icon, {},
                       Icon::Minimise));  // 13
    b.push_back(Button("CLOSE", {284, 11, 26, 26}, "BUTTON_CLOSE", ButtonStyle::Icon, {},
                       Icon::Close));  // 14
    b.push_back(Button("MIC_OFF", {12, 526, 30, 30}, "BUTTON_MIC_MUTE", ButtonStyle::Icon, {},
                       Icon::Mic));  // 15
    b.push_back(Button("SPEAKER_OFF", {162, 526, 30, 30}, "BUTTON_SPEAKER_MUTE", ButtonStyle::Icon,
                       {}, Icon::Speaker));  // 16
    b.push_back(Button("SETTINGS", {224, 11, 26, 26}, "BUTTON_TOOLS", ButtonStyle::Icon, {},
                       Icon::Gear));  // 17
    b.push_back(Button("LOGIN", {168, 11, 26, 26}, "BUTTON_LOGIN", ButtonStyle::Icon, {},
                       Icon::Person));  // 18
    b.push_back(Button("REDIAL", {12, 466, 48, 48}, "BUTTON_PHONESLIST", ButtonStyle::Round, {},
                       Icon::Redial));  // 19
    b.push_back(Button("CALL", {70, 464, 120, 52}, "BUTTON_CALL", ButtonStyle::Call, {},
                       Icon::Phone));  // 20
    b.push_back(Button("CLEAR", {264, 170, 36, 36}, "BUTTON_CLEAR", ButtonStyle::Icon, {},
                       Icon::Backspace));  // 21
    b.push_back(Button("HANGUP", {200, 464, 52, 52}, "BUTTON_HANGUP", ButtonStyle::HangUp, {},
                       Icon::HangUp));  // 22
    const char* links[] = {"Top up", "Rates", "Support"};
    for (int n = 0; n < 3; ++n) {  // 23..25
        // The three links sit 99 apart along the bottom edge at y 600, with widths of 98.
        b.push_back(Button(QString("LINK%1").arg(n + 1), {12 + n * 99, 600, 98, 20},
                           QString("BUTTON_LINK%1").arg(n + 1), ButtonStyle::Link, links[n]));
    }
    const char* menus[] = {"Account", "Services", "Help"};
    window.extraSections = "";
    // Holds entries 33 to 38. They are appended only after the padding loop, because each entry's
    // position is its index in the vector.
    std::vector<ButtonSpec> later;
    for (int n = 0; n < 3; ++n) {  // 33..35
        later.push_back(Button(QString("MENU%1").arg(n + 1), {12 + n * 99, 564, 98, 30},
                               QString("BUTTON_MENU%1").arg(n + 1), ButtonStyle::Segment,
                               menus[n]));
    }
    later.push_back(Button("TEST_CALL", {260, 466, 48, 48}, "BUTTON_CALL_TEST", ButtonStyle::Round,
                           {}, Icon::Test));  // 36
    later.push_back(Button("ABOUT", {140, 11, 26, 26}, "BUTTON_ABOUT", ButtonStyle::Icon, {},
                           Icon::Info));  // 37
    // This button has no tooltip key.
    later.push_back(Button("CALL_LOG", {196, 11, 26, 26}, "", ButtonStyle::Icon, {},
                           Icon::Clock));  // 38
    // Actions 26..32 are links this skin does not place: their entries stay empty.
    for (int n = 26; n <= 32; ++n) {
        // Each empty slot is value-initialised: empty name, null rect, first style, no icon.
        b.push_back(ButtonSpec{});
    }
    b.insert(b.end(), later.begin(), later.end());

    // Entries are in TEXTINFO order. Only CALL_TIMER starts with text.
    window.labels = {
        Label("USER_NAME", {46, 26, 92, 15}, 11, false, "LEFT", colour::kSecondary),
        Label("Call_STATUS", {26, 64, 120, 20}, 13, true, "LEFT", colour::kCall),
        Label("CALL_TIMER", {150, 64, 144, 20}, 15, true, "RIGHT", colour::kText, "00:00:00"),
        Label("USER_BALANCE", {26, 86, 268, 26}, 20, true, "LEFT", colour::kText),
        Label("DESTINATION_DESC", {26, 114, 268, 16}, 11, false, "LEFT", colour::kSecondary),
        Label("RATE_DESC", {26, 132, 268, 16}, 11, false, "LEFT", colour::kSecondary),
    };
    // The third field is each slider's position, 80 for both. The rects match the tracks drawn in
    // the background.
    window.sliders = {{"TRACKBAR_MIC", {46, 531, 104, 20}, 80},
                      {"TRACKBAR_SP", {196, 531, 112, 20}, 80}};
    // Appended to the definition file as written. The NUMBER_BOX field at 24,168 with size 232 by
    // 40 sits inside the well drawn at 12,162 (296 by 52), leaving room for CLEAR at x 264. The
    // well colour serves as its background and kText as its text colour.
    window.extraSections =
        "[PHONENUMBERINFO]\n"
        "1=NUMBER_BOX," +
        QString(kFontFamily) + ",24,," + Colour(colour::kWell) + ",,24,168,232,40,," +
        Colour(colour::kText) +
        "\n"
        "[MENUINFO1]\n1=MENU1_1,3,1,\n2=MENU1_3,9,0,\n3=MENU1_10,2,0,\n"
        "[MENUINFO2]\n1=MENU2_3,3,2,\n2=MENU2_2,1,0,\n"
        "[MENUINFO3]\n1=MENU3_1,3,3,\n2=MENU3_8,7,0,\n3=MENU3_10,8,0,\n"
        "; The service of the local testbed (python3 -m testbed --config testbed/demo.json).\n"
        "[BROWSEINFO]\n"
        "url=http://127.0.0.1:8080/account\n"
        "xml_url=http://127.0.0.1:8080/service/xml\n"
        "balance_url=http://127.0.0.1:8080/service/balance\n"
        "rate_url=http://127.0.0.1:8080/service/rate\n"
        "[APPNAMES]\n1=Dialer\n2=Dialer\n3=Dialer\n"
        "[PREFIXINFO]\nPrefixToAdd=\nPrefixToRemove=\n"
        "[IPADDRESSINFO]\n"
        "IpVector=127.0.0.1,127.0.0.1,127.0.0.1,127.0.0.1,127.0.0.1,127.0.0.1\n"
        "DomainSuffix=\n";
    return window;
}

// The login window is 320 by 350, with two edit wells, a remember box and two buttons.
WindowSpec LoginWindow() {
    WindowSpec window;
    window.file = "login_skin.ini";
    window.prefix = "login";
    window.size = {320, 350};
    window.background = [](QPainter& painter) {
        DrawTopBar(painter, 320, 48, "Log in");
        // Each well frames an edit field from the PHONENUMBERINFO text below. That field is inset
        // 10 across and 6 down: the well at 24,88 holds the field at 34,94.
        DrawWell(painter, QRectF(24, 88, 272, 44));
        DrawWell(painter, QRectF(24, 164, 272, 44));
        // The remember box the window places over the picture.
        painter.setPen(QPen(colour::kLine, 1.5));
        painter.setBrush(colour::kWell);
        // With a 1.5-pixel pen centred on the edge, the outer edge spans 24 to 44 each way. This
        // matches the 20 by 20 CHECKBOXINFO box at 24,224.
        painter.drawRoundedRect(QRectF(24.75, 224.75, 18.5, 18.5), 4, 4);
    };
    window.buttons = {
        Button("LOGIN_OK", {24, 260, 272, 44}, "LOGIN_BUTTON_OK", ButtonStyle::Primary, "Log in"),
        Button("LOGIN_CANCEL", {24, 310, 272, 30}, "LOGIN_BUTTON_CANCEL", ButtonStyle::Link,
               "Cancel"),
    };
    // Each label's initial text is its caption. REMINDME_LABEL starts at x 52, just right of the
    // 20-pixel box.
    window.labels = {
        Label("USERID_LABEL", {24, 66, 272, 18}, 12, false, "LEFT", colour::kSecondary, "User ID"),
        Label("PIN_LABEL", {24, 142, 272, 18}, 12, false, "LEFT", colour::kSecondary, "PIN"),
        Label("REMINDME_LABEL", {52, 224, 244, 20}, 13, false, "LEFT", colour::kText,
              "Remember me"),
    };
    window.extraSections =
        "[PHONENUMBERINFO]\n"
        "1=USER_ID," +
        QString(kFontFamily) + ",15,," + Colour(colour::kWell) + ",,34,94,252,32,," +
        Colour(colour::kText) +
        "\n"
        "2=PIN," +
        QString(kFontFamily) + ",15,," + Colour(colour::kWell) + ",,34,170,252,32,," +
        Colour(colour::kText) +
        "\n"
        "[CHECKBOXINFO]\n1=REMEMBER,Remember me,24,224,20,20,TRUE\n";
    return window;
}

// The incoming call window is 320 by 230, with one card holding the caller's name and two number
// columns.
WindowSpec IncomingWindow() {
    WindowSpec window;
    window.file = "inbound_skin.ini";
    window.prefix = "inbound";
    window.size = {320, 230};
    window.background = [](QPainter& painter) {
        DrawTopBar(painter, 320, 44, {});
        FillRounded(painter, QRectF(12, 54, 296, 100), 14, colour::kCard);
        painter.setPen(colour::kLine);
        // This divider splits the lower half of the card between the ANI column (26 to 154) and
        // the DID column (170 to 296).
        painter.drawLine(QPointF(160.5, 108), QPointF(160.5, 146));
    };
    // Entries are in BUTTONINFO order, which here is not left to right.
    window.buttons = {
        Button("ANSWER", {12, 166, 144, 52}, "INBOUND_BUTTON_OK", ButtonStyle::Primary, "Answer",
               Icon::Phone),
        Button("REJECT", {164, 166, 144, 52}, "INBOUND_BUTTON_CANCEL", ButtonStyle::Primary,
               "Reject", Icon::HangUp),
        Button("INBOUND_CLOSE", {284, 9, 26, 26}, "INBOUND_BUTTON_CLOSE", ButtonStyle::Icon, {},
               Icon::Close),
    };
    // The four caption labels set last to their own name. The three value labels leave last empty.
    window.labels = {
        Label("DISPLAYNAME", {26, 78, 270, 28}, 20, true, "LEFT", colour::kText),
        Label("ANI", {26, 126, 128, 20}, 13, false, "LEFT", colour::kText),
        Label("DID", {170, 126, 126, 20}, 13, false, "LEFT", colour::kText),
        Label("CALL_MESSAGE_LABEL", {18, 12, 250, 20}, 14, true, "LEFT", colour::kCall,
              "Incoming call", "CALL_MESSAGE_LABEL"),
        Label("NAME_LABEL", {26, 62, 270, 16}, 11, false, "LEFT", colour::kSecondary, "Name",
              "NAME_LABEL"),
        Label("ANI_LABEL", {26, 110, 128, 16}, 11, false, "LEFT", colour::kSecondary, "Number",
              "ANI_LABEL"),
        Label("ANSWER_MESSAGE_LABEL", {170, 110, 126, 16}, 11, false, "LEFT", colour::kSecondary,
              "Called number", "ANSWER_MESSAGE_LABEL"),
    };
    return window;
}

// The settings window is 460 by 420. A tab strip card sits above a content card shared by four
// tabs.
WindowSpec SettingsWindow() {
    WindowSpec window;
    window.file = "settings_skin.ini";
    window.prefix = "settings";
    window.size = {460, 420};
    window.background = [](QPainter& painter) {
        DrawTopBar(painter, 460, 48, "Settings");
        FillRounded(painter, QRectF(20, 58, 420, 40), 12, colour::kCard);
        FillRounded(painter, QRectF(20, 108, 420, 246), 14, colour::kCard);
    };
    window.buttons = {
        Button("SETTINGS_OK", {236, 366, 98, 40}, "SETTINGS_BUTTON_OK", ButtonStyle::Primary, "OK"),
        Button("SETTINGS_CANCEL", {342, 366, 98, 40}, "SETTINGS_BUTTON_CANCEL",
               ButtonStyle::Secondary, "Cancel"),
    };
    const char* tabs[] = {"Audio", "Codec", "Network", "Ringtone"};
    const char* tabKeys[] = {"SETTING_AUDIO_TAB", "SETTING_BANDWIDTH_TAB", "SETTING_PROXY_TAB",
                             "SETTING_RINGTONE_TAB"};
    for (int n = 0; n < 4; ++n) {
        // The tabs run 104 apart from x 22 (22, 126, 230, 334) and end at 438, inside the strip
        // card from 20 to 440. Each is a toggle, so the current tab can stay shown as selected.
        ButtonSpec tab = Button(QString("TAB%1").arg(n + 1), {22 + n * 104, 60, 104, 36},
                                tabKeys[n], ButtonStyle::Tab, tabs[n]);
        tab.toggle = true;
        window.buttons.push_back(tab);
    }
    window.buttons.push_back(Button("SETTINGS_CLOSE", {424, 11, 26, 26}, "SETTINGS_BUTTON_CLOSE",
                                    ButtonStyle::Icon, {}, Icon::Close));
    // Each tab's labels in rows beside the controls the window places (lists and fields
    // from x 190 to 420, the test buttons at the left of their status texts); the window
    // shows the labels of the current tab only. Each label takes its text from the
    // language key of its name, or of the key given.
    const struct {
        const char* name;
        QRect rect;
        const char* key;
    } rows[] = {
        {"AUDIO_CARDS_LABEL", {40, 124, 146, 28}, nullptr},
        {"RING_DEVICE_LABEL", {40, 168, 146, 28}, nullptr},
        {"SP_STATUS_LABEL", {190, 218, 230, 20}, "SP_TEST_STATUS_LABEL1"},
        {"RECORD_STATUS_LABEL", {190, 264, 230, 20}, "RECORD_STATUS_LABEL1"},
        {"CODEC_LABEL", {40, 124, 146, 28}, nullptr},
        {"RTP_LOW_PORT_LABEL", {40, 168, 146, 28}, nullptr},
        {"RTP_HIGN_PORT_LABEL", {40, 212, 146, 28}, nullptr},
        {"VOID_SITES_LABEL", {40, 124, 146, 28}, nullptr},
        {"SIP_PORT_LABEL", {40, 168, 146, 28}, nullptr},
        {"LOCAL_PORT_LABEL", {40, 212, 146, 28}, nullptr},
        {"VPN_PORT_LABEL", {40, 256, 146, 28}, nullptr},
        {"VPN_CHECK", {222, 300, 198, 28}, nullptr},
        {"RINGTOME_LABEL", {40, 124, 146, 28}, nullptr},
    };
    // Rows with a key are status texts: 12 pixels, secondary colour, last set to the key. The
    // others use 13 pixels in kText and set last to their own name. Every row starts with empty
    // text. Rows of different tabs reuse the same rects, since only one tab's labels show at a
    // time.
    for (const auto& r : rows) {
        const bool status = r.key != nullptr;
        window.labels.push_back(Label(r.name, r.rect, status ? 12 : 13, false, "LEFT",
                                      status ? colour::kSecondary : colour::kText, "",
                                      status ? r.key : r.name));
    }
    return window;
}

// The call log window is 640 by 420, with one card holding the call list and three buttons below
// it.
WindowSpec CallLogWindow() {
    WindowSpec window;
    window.file = "calllog_skin.ini";
    window.prefix = "calllog";
    window.size = {640, 420};
    window.background = [](QPainter& painter) {
        DrawTopBar(painter, 640, 48, "Call log");
        FillRounded(painter, QRectF(20, 60, 600, 290), 14, colour::kCard);
    };
    window.buttons = {
        Button("CALLLOG_CLOSE", {522, 364, 98, 40}, "CALL_LOG_BUTTON_EXIT", ButtonStyle::Primary,
               "Close"),
        Button("CALLLOG_DELETE_ALL", {138, 364, 110, 40}, "CALL_LOG_DELETE_ALL_BUTTON_EXIT",
               ButtonStyle::Secondary, "Delete all"),
        Button("CALLLOG_DELETE", {20, 364, 110, 40}, "CALL_LOG_DELETE_ONE_BUTTON_EXIT",
               ButtonStyle::Secondary, "Delete"),
        Button("CALLLOG_MINIMISE", {604, 11, 26, 26}, "CALL_LOG_SMALL_BUTTON_EXIT",
               ButtonStyle::Icon, {}, Icon::Minimise),
    };
    // The CALL_LIST rect is the card 20,60,600,290 inset 8 on each side: 28,68 with size 584 by
    // 274.
    window.extraSections = "[CONTROLSINFO]\n1=CALL_LIST,,,,," + Colour(colour::kCard) +
                           ",28,68,584,274,," + Colour(colour::kText) + "\n";
    return window;
}

}  // namespace

// Each call builds all five layouts afresh, in this order.
std::vector<WindowSpec> DefaultSkin() {
    return {MainWindow(), LoginWindow(), IncomingWindow(), SettingsWindow(), CallLogWindow()};
}

}  // namespace skinpainter

// The skinned window and its controls on real widgets (offscreen): loading a skin from a
// package, the outline, the controls found by name and driven with QTest.

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QTest>

#include "support/TempFolder.h"
#include "ui/controls/SkinButton.h"
#include "ui/controls/SkinLabel.h"
#include "ui/controls/SkinLevelBar.h"
#include "ui/controls/SkinSlider.h"
#include "ui/skin/SkinMask.h"
#include "ui/skin/SkinPackage.h"
#include "ui/skin/SkinnedDialog.h"

namespace dialer::ui {
namespace {

// Records what the window is told.
class RecordingDialog : public SkinnedDialog {
public:
    // Every callback appends one line here, in call order, so tests can compare the whole
    // sequence.
    std::vector<std::string> events;
    std::vector<std::string> errors;

    void OnSkinButtonClicked(const std::string& name) override {
        events.push_back("click " + name);
    }
    void OnSkinCommand(int command) override {
        events.push_back("command " + std::to_string(command));
    }
    void OnSkinSliderChanged(const std::string& name, int code, int position) override {
        events.push_back("slider " + name + " " + std::to_string(code) + " " +
                         std::to_string(position));
    }
    void OnSkinLabelClicked(const std::string& name) override { events.push_back("label " + name); }
    void OnSkinText(int index, const std::string& name, const std::string& last) override {
        events.push_back("text " + std::to_string(index) + " " + name + " " + last);
    }
    void OnSkinMenuItem(const skin::MenuEntry& entry) override {
        events.push_back("menu " + std::to_string(entry.menu) + " " + entry.texts[0]);
    }

protected:
    // Errors are collected instead of shown, so a test can count them.
    void ShowSkinError(const std::string& text) override { errors.push_back(text); }
};

// Saves a flat picture of the given colour, or, for a mask, a white picture with a black block
// that leaves a 10-pixel white strip at each side. For 200 by 100 the block spans x 10 to 189,
// which is why the window mask later bounds to 10,0,180,100.
void SavePicture(const std::filesystem::path& path, QSize size, QColor colour,
                 bool roundMask = false) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(roundMask ? Qt::white : colour);
    if (roundMask) {
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawRect(10, 0, size.width() - 20, size.height());
    }
    // A failed ASSERT in this void helper ends only the helper; the calling test goes on.
    ASSERT_TRUE(image.save(QString::fromStdString(path.string())));
}

class SkinnedWindow : public testing::Test {
protected:
    // Builds a package from the in folder: five pictures plus skin.ini, six files in all. Disabled
    // names a picture that is never saved, BUTTONINFO key 2 is empty, BTN_MUTE carries the toggle
    // token T, and the label's last text is L. Each test then loads through the package with
    // unpacking switched on.
    SkinnedWindow() {
        const auto in = folder / "in";
        std::filesystem::create_directories(in);
        SavePicture(in / "main.png", {200, 100}, QColor(10, 20, 30));
        SavePicture(in / "mask.bmp", {200, 100}, Qt::black, true);
        SavePicture(in / "over.png", {200, 100}, QColor(40, 50, 60));
        SavePicture(in / "down.png", {200, 100}, QColor(70, 80, 90));
        SavePicture(in / "thumb.png", {10, 10}, Qt::red);
        dialer::test::WriteFile(
            in / "skin.ini",
            "[Screen]\nMain=main.png\nMask=mask.bmp\nOver=over.png\nDown=down.png\n"
            "Disabled=missing.png\n"
            "[BUTTONINFO]\n1=BTN_CALL,20,10,40,20,BUTTON_CALL\n2=\n3=BTN_MUTE,70,10,40,20,,T\n"
            "[TEXTINFO]\n1=STATUS,DejaVu Sans,TRUE,N,CENTER,-12,16777215,20,40,160,20,Ready,L\n"
            "[TRACKBARINFO]\n1=TRACKBAR_SP,thumb.png,thumb.png,20,70,100,10,H,30,0\n"
            "[PROGRESSINFO]\n1=LEVEL,Level,130,70,40,10,W\n"
            "[MENUINFO3]\n1=Help,x,y,z\n"
            "[IPADDRESSINFO]\nIpVector=127.0.0.11,127.0.0.12\n");
        std::vector<skin::PackedFile> files;
        for (const auto& entry : std::filesystem::directory_iterator(in)) {
            files.push_back({entry.path().filename().string(), entry.path()});
        }
        EXPECT_TRUE(skin::WriteSkinPackage(folder / "skin.sk", files));
        dialog.SetPackagePath(folder / "skin.sk");
        dialog.SetSkinsFolder(folder / "skins");
        dialog.SetSkinFile("skin.ini");
        dialog.SetUnpack(true);
    }

    // Controls are found by object name, which is the name their skin entry gives them.
    template <typename Control>
    Control* Find(const char* name) {
        return dialog.findChild<Control*>(name);
    }

    dialer::test::TempFolder folder;
    RecordingDialog dialog;
};

// The window lives in an inner scope so that its destruction, which should remove all six unpacked
// files, happens before the checks below it.
TEST_F(SkinnedWindow, LoadsFromThePackageAndDeletesTheUnpackedFilesWithTheWindow) {
    std::vector<std::filesystem::path> unpacked;
    {
        RecordingDialog window;
        window.SetPackagePath(folder / "skin.sk");
        window.SetSkinsFolder(folder / "skins");
        window.SetSkinFile("skin.ini");
        window.SetUnpack(true);
        ASSERT_TRUE(window.LoadSkinWindow());
        unpacked = window.UnpackedFiles();
        EXPECT_EQ(unpacked.size(), 6u);
        EXPECT_EQ(window.size(), QSize(200, 100)) << "sized to the mask";
        EXPECT_EQ(window.mask().boundingRect(), QRect(10, 0, 180, 100));
        EXPECT_TRUE(window.errors.empty());
        EXPECT_EQ(window.Buttons().size(), 2u);
        EXPECT_EQ(window.Service().ipList.size(), 2u);
        // Loading alone already reports the label's last text and the menu entry, before any
        // input.
        EXPECT_EQ(window.events, (std::vector<std::string>{"text 0 STATUS L", "menu 3 Help"}));
    }
    for (const auto& path : unpacked) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
}

// The result preset to 7 shows that a failed load sets it to 0 itself.
TEST_F(SkinnedWindow, AMissingPackageEndsTheWindowWithZero) {
    dialog.SetPackagePath(folder / "none.sk");
    dialog.setResult(7);
    EXPECT_FALSE(dialog.LoadSkinWindow());
    EXPECT_EQ(dialog.result(), 0);
}

// Each button click is reported twice, by name and then as a command numbered like its BUTTONINFO
// key: 1 for BTN_CALL, 3 for BTN_MUTE. The toggle button stays checked after its click and shows
// the pressed picture.
TEST_F(SkinnedWindow, ControlsAreFoundByNameAndReportToTheWindow) {
    ASSERT_TRUE(dialog.LoadSkinWindow());
    dialog.show();
    auto* call = Find<SkinButton>("BTN_CALL");
    ASSERT_NE(call, nullptr);
    QTest::mouseClick(call, Qt::LeftButton);
    auto* mute = Find<SkinButton>("BTN_MUTE");
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_TRUE(mute->isChecked());
    EXPECT_EQ(mute->ShownPicture(), ButtonPicture::Pressed);
    QTest::mouseClick(Find<SkinLabel>("STATUS"), Qt::LeftButton);
    EXPECT_EQ(dialog.events, (std::vector<std::string>{
                                 "text 0 STATUS L", "menu 3 Help", "click BTN_CALL", "command 1",
                                 "click BTN_MUTE", "command 3", "label STATUS"}));

    // SetLabelText updates the accessible name together with the shown text.
    dialog.SetLabelText("STATUS", "Online");
    EXPECT_EQ(Find<SkinLabel>("STATUS")->Text(), "Online");
    EXPECT_EQ(Find<SkinLabel>("STATUS")->accessibleName(), "Online");
    dialog.ShowLabel("STATUS", false);
    EXPECT_TRUE(Find<SkinLabel>("STATUS")->isHidden());
    dialog.SetSliderPos("TRACKBAR_SP", 80);
    EXPECT_EQ(Find<SkinSlider>("TRACKBAR_SP")->value(), 80);

    // A second load still gives two buttons, so the controls of the first load are replaced rather
    // than added to.
    ASSERT_TRUE(dialog.LoadSkin());
    EXPECT_EQ(dialog.findChildren<SkinButton*>().size(), 2) << "a new load replaces the controls";
}

// Pressing on the thumb's centre starts a drag. The move is built by hand so that it carries the
// held left button; it reports code 4 with the new value, and the release reports code 8 with the
// same value. A page step afterwards reports code 3 and raises the value by 10.
TEST_F(SkinnedWindow, SliderDragReportsFourWhileMovingAndEightOnRelease) {
    ASSERT_TRUE(dialog.LoadSkinWindow());
    dialog.show();
    auto* slider = Find<SkinSlider>("TRACKBAR_SP");
    const QPoint thumb = slider->ThumbPictureRect().center();
    dialog.events.clear();
    QTest::mousePress(slider, Qt::LeftButton, {}, thumb);
    EXPECT_TRUE(slider->IsThumbPressed());
    QMouseEvent move(QEvent::MouseMove, QPointF(thumb + QPoint(30, 0)),
                     slider->mapToGlobal(QPointF(thumb + QPoint(30, 0))), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, thumb + QPoint(30, 0));
    EXPECT_FALSE(slider->IsThumbPressed());
    ASSERT_EQ(dialog.events.size(), 2u);
    const int moved = slider->value();
    // The skin starts the slider at 30, so a 30-pixel drag to the right must leave it higher.
    EXPECT_GT(moved, 30);
    EXPECT_EQ(dialog.events[0], "slider TRACKBAR_SP 4 " + std::to_string(moved));
    EXPECT_EQ(dialog.events[1], "slider TRACKBAR_SP 8 " + std::to_string(moved));

    dialog.events.clear();
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.events,
              std::vector<std::string>{"slider TRACKBAR_SP 3 " + std::to_string(moved + 10)});
}

// The bar is 40 pixels wide, and a click sets the value to its share of that width in percent: x
// 20 gives 50, and x 39 gives 97.5, kept as 97.
TEST_F(SkinnedWindow, LevelBarTakesItsValueFromTheClick) {
    ASSERT_TRUE(dialog.LoadSkinWindow());
    dialog.show();
    auto* bar = Find<SkinLevelBar>("LEVEL");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->accessibleName(), "Level");
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(20, 5));
    EXPECT_EQ(bar->Value(), 50);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(39, 5));
    EXPECT_EQ(bar->Value(), 97);
}

// Entering shows the hover picture and leaving restores the normal one; losing focus clears the
// hover as well. With no language text for BUTTON_CALL, the accessible name falls back to the
// control name.
TEST_F(SkinnedWindow, HoverLightsAButtonUntilThePointerOrTheFocusLeaves) {
    ASSERT_TRUE(dialog.LoadSkinWindow());
    dialog.show();
    auto* call = Find<SkinButton>("BTN_CALL");
    EXPECT_EQ(call->accessibleName(), "BTN_CALL") << "no language text for its key";
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), call->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(call, &enter);
    EXPECT_EQ(call->ShownPicture(), ButtonPicture::Hover);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(call, &leave);
    EXPECT_EQ(call->ShownPicture(), ButtonPicture::Normal);
    QApplication::sendEvent(call, &enter);
    QFocusEvent focusOut(QEvent::FocusOut);
    QApplication::sendEvent(call, &focusOut);
    EXPECT_FALSE(call->IsHovered());
    EXPECT_EQ(call->focusPolicy(), Qt::NoFocus) << "out of the tab order";
}

// Point 15,60 lies inside the mask, which starts at x 10, and left of every control, which all
// start at x 20 or beyond, so the press lands on the window picture itself. The window is expected
// to follow the pointer by the same 30,20 offset.
TEST_F(SkinnedWindow, DraggingThePictureMovesTheWindow) {
    ASSERT_TRUE(dialog.LoadSkinWindow());
    dialog.move(100, 100);
    dialog.show();
    const QPoint start = dialog.pos();
    const QPoint grip(15, 60);  // window picture, no control
    ASSERT_EQ(dialog.childAt(grip), nullptr);
    QTest::mousePress(&dialog, Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(30, 20)),
                     QPointF(dialog.mapToGlobal(grip) + QPoint(30, 20)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(&dialog, &move);
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, grip + QPoint(30, 20));
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));
}

// The menu given to SetContextMenu must open at the global position carried by the event.
TEST_F(SkinnedWindow, TheContextMenuOpensWhereTheUserAsksForIt) {
    ASSERT_TRUE(dialog.LoadSkinWindow());
    dialog.show();
    QMenu menu;
    menu.addAction("About");
    dialog.SetContextMenu(&menu);
    const QPoint at = dialog.mapToGlobal(QPoint(15, 60));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(15, 60), at);
    QApplication::sendEvent(&dialog, &event);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(menu.pos(), at);
    menu.hide();
}

// Each row's runs of inside pixels become one-pixel-high rectangles. In row 0 columns 1-2 and 5-6
// are inside, column 6 only near-white; row 2 is all white and adds nothing; row 3 keeps columns 2
// and 4 as separate rectangles.
TEST(SkinMask, RunsOfEachRowBecomeTheRegion) {
    // 0 = inside, 1 = white; near-white stays inside.
    const char* rows[] = {"1001100", "0000000", "1111111", "1101011"};
    QImage mask(7, 4, QImage::Format_RGB32);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 7; ++x) {
            mask.setPixel(x, y,
                          rows[y][x] == '1' ? 0xFFFFFFFFu : (x == 6 ? 0xFFFEFFFFu : 0xFF000000u));
        }
    }
    QRegion expected;
    for (const QRect& r : {QRect(1, 0, 2, 1), QRect(5, 0, 2, 1), QRect(0, 1, 7, 1),
                           QRect(2, 3, 1, 1), QRect(4, 3, 1, 1)}) {
        expected += r;
    }
    EXPECT_EQ(BuildMaskRegion(mask), expected);
}

// Even columns are black and odd ones white, so the region must cover exactly the 200 full-height
// even columns; an empty symmetric difference proves it. An all-white mask gives an empty region,
// and applying it reports one error and leaves the window unmasked.
TEST(SkinMask, LargeMasksJoinEveryBlockAndAllWhiteGivesNoRegion) {
    QImage stripes(400, 50, QImage::Format_RGB32);  // 200 runs a row, 10000 in all
    for (int x = 0; x < 400; ++x) {
        for (int y = 0; y < 50; ++y) {
            stripes.setPixel(x, y, x % 2 == 0 ? 0xFF000000u : 0xFFFFFFFFu);
        }
    }
    QRegion columns;
    for (int x = 0; x < 400; x += 2) {
        columns += QRect(x, 0, 1, 50);
    }
    EXPECT_TRUE((BuildMaskRegion(stripes) ^ columns).isEmpty());

    QImage white(30, 30, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_TRUE(BuildMaskRegion(white).isEmpty());
    RecordingDialog dialog;
    dialog.ApplyMaskRegion(white);
    EXPECT_EQ(dialog.errors.size(), 1u) << "IDS_SKIN_ERROR_1";
    EXPECT_TRUE(dialog.mask().isEmpty());
}

// Expected order: a toggle shows Pressed when checked and Normal otherwise, whatever the pointer
// does. For other buttons, being checked shows Hover while hovered and Pressed otherwise, being
// held down while hovered shows Pressed, hovering alone shows Hover, a disabled idle button shows
// Disabled and an enabled idle one Normal.
TEST(SkinButtonPicture, ChoiceOrder) {
    using P = ButtonPicture;
    const struct {
        bool toggle, checked, hovered, down, enabled;
        P expected;
    } cases[] = {
        {true, true, true, false, true, P::Pressed},    // a checked toggle, also hovered
        {true, false, true, true, true, P::Normal},     // an unchecked toggle never lights
        {false, true, false, false, true, P::Pressed},  // checked, not hovered
        {false, true, true, false, true, P::Hover},
        {false, false, true, true, true, P::Pressed},  // being pressed
        {false, false, true, false, true, P::Hover},
        {false, false, false, false, false, P::Disabled},
        {false, false, false, false, true, P::Normal},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChooseButtonPicture(c.toggle, c.checked, c.hovered, c.down, c.enabled),
                  c.expected)
            << c.toggle << c.checked << c.hovered << c.down << c.enabled;
    }
}

// Capacity is how many characters fit; a text within it stands still, and each SetText starts
// again at the first character, even after a Tick.
TEST(SkinLabelScrolling, AFittingTextStandsStillALongOneScrollsAndStartsOver) {
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    QPixmap background(100, 20);
    background.fill(Qt::black);
    SkinLabel label(nullptr, nullptr, 0, "L", background, font, Qt::white, Qt::AlignRight);
    label.resize(100, 20);
    const int capacity = label.Capacity();
    ASSERT_GT(capacity, 4);
    label.SetText("Hi");
    EXPECT_FALSE(label.IsScrolling());
    EXPECT_EQ(label.ShownText(), "Hi");
    label.Tick();
    label.SetText("Hi");
    EXPECT_EQ(label.ShownText(), "Hi") << "a new text starts at its first character";

    // The text is capacity + 5 characters long. Each tick moves the start one character on and
    // fills the rest with " ** " and the text again; after size - 2 ticks the start is at Y, two
    // more put it past Z so the separator leads, and one more starts over.
    const QString text = QString(capacity + 2, QLatin1Char('a')) + "XYZ";
    label.SetText(text);
    EXPECT_TRUE(label.IsScrolling());
    EXPECT_EQ(label.ShownText(), text) << "long enough without a repeat";
    for (int i = 0; i < text.size() - 2; ++i) {
        label.Tick();
    }
    EXPECT_EQ(label.ShownText(), "YZ ** " + text);
    label.Tick();
    label.Tick();
    EXPECT_EQ(label.ShownText(), " ** " + text) << "after the last character";
    label.Tick();
    EXPECT_EQ(label.ShownText(), text) << "and over again";
    EXPECT_GE(label.ShownText().size(), capacity);
}

TEST(SkinPictures, TheDoubleSizePictureIsPreferredOnAScaledScreen) {
    dialer::test::TempFolder folder;
    SavePicture(folder / "key.png", {10, 10}, Qt::red);
    SavePicture(folder / "key@2x.png", {20, 20}, Qt::blue);
    const QPixmap plain = SkinnedDialog::LoadPicture(folder.Path(), "key.png", 1.0);
    const QPixmap sharp = SkinnedDialog::LoadPicture(folder.Path(), "key.png", 2.0);
    EXPECT_EQ(plain.size(), QSize(10, 10));
    EXPECT_EQ(sharp.size(), QSize(20, 20));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(10, 10));
    EXPECT_TRUE(SkinnedDialog::LoadPicture(folder.Path(), "none.png", 2.0).isNull());
    dialer::test::WriteFile(folder / "text.png", "not a picture");
    EXPECT_TRUE(SkinnedDialog::LoadPicture(folder.Path(), "text.png", 1.0).isNull());
}

}  // namespace
}  // namespace dialer::ui

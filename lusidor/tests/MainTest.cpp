// The main window in a temporary program folder: start-up from the settings file, the three modes with
// the simulated bus, the menu rule, the settings written at exit and the end of the program.
#include "MainTestFixture.h"
#include "framework/ErrorBox.h"
#include "framework/testing/FileSizeLimit.h"
#include "image-library/PGLangStr.h"
#include "image-library/testing/ChildCost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A window that refuses every close, as the camera window and the entry form refuse the user's.
class RefusingWindow : public QWidget {
protected:
    // Ignoring the event keeps this window open, so the test can show that the main window still
    // ends the program while a window like this stays visible.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// Raises the driver's error at the first configuration write, as a broken board start-up would.
class FailingPort : public RecordingPort {
public:
    // Only a write to the configuration data port fails. Every other port write goes through to
    // the recording base, so the writes made before the failure are still recorded.
    void Out(uint16_t port, uint8_t value) override {
        // The throw comes before the call to the base, so the refused write is never recorded.
        if (port == PortMap.ConfigData)
            throw EBoardError("configuration refused");
        RecordingPort::Out(port, value);
    }
};

} // namespace

// With no settings file, building the form shows exactly one error box and marks the start-up as
// failed. Destroying the form then leaves the temporary directory empty, so no settings file is
// written on the way out.
TEST_F(MainFormTest, MissingSettings_ShowTheErrorAndEndBeforeTheLoopWritingNothing) {
    Form = std::make_unique<TForm1>(Folder());
    ASSERT_EQ(Boxes.Requests.size(), 1u);
    EXPECT_EQ(Boxes.Requests[0].Text,
              "Файл \"" + Folder() + "Lusidor.ini\" не найден в директории \"" + Folder() + "\".");
    EXPECT_EQ(Boxes.Requests[0].Caption, "Ошибка");
    EXPECT_EQ(Boxes.Requests[0].Type, mtError);
    EXPECT_TRUE(StartupFailed());
    Form.reset();
    EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// A settings file that is no regular file is named in the error box at once, before anything waits on it;
// the program starts with the defaults and leaves it alone at exit, as it does a file it cannot read. Each
// start runs in a child process, so that a FIFO's hang or /dev/zero's endless bytes fail the test instead
// of stopping the suite.
TEST_F(MainFormTest, SettingsThatAreNoRegularFile_AreRefusedAtOnceAndTheProgramGoesOnWithTheDefaults) {
    // A hang guard only: a start under a sanitizer on a busy machine may be slow, and all three cases hung
    // still end within the test's time-out of 300 s.
    constexpr unsigned hangGuardSeconds = 90;
    // Each case puts its non-regular object under this name, where the program looks for its
    // settings.
    const QString path = Folder() + "Lusidor.ini";
    // Kind names the case in the trace. Make creates the object and returns false if it could not.
    const struct {
        const char* Kind;
        std::function<bool()> Make;
    } cases[] = {
        {"FIFO", [&] { return mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
        {"link to /dev/zero", [&] { return QFile::link("/dev/zero", path); }},
        {"folder", [&] { return QDir().mkdir(path); }},
    };
    // Each case creates its object, runs one start and removes the object, so the next case finds
    // the name free.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Kind);
        ASSERT_TRUE(c.Make());
        // The child builds the form, closes it and returns the mode, the image folder and every
        // box as one string. An empty result means children could not be run or measured here.
        const std::optional<TChildCost> run = RunInChild(
            [&] {
                TForm1 form(Folder());
                // The defaults show here as mode 0 and the IMAGES/ folder under the program
                // folder, the first part of the expected outcome.
                const QString started = QString("%1 %2 ").arg(form.Mode).arg(form.ImageFolder);
                // Closing attempts the exit-time settings write. That attempt produces the second
                // box, "Unable to read ..., so it is not rewritten".
                form.close();
                QStringList boxes;
                for (const TMessageBoxRequest& box : Boxes.Requests)
                    boxes << box.Caption + ": " + box.Text;
                return (started + boxes.join(" | ")).toStdString();
            },
            256, hangGuardSeconds);
        // The skip covers only the case where children cannot be measured; a child that ran is
        // always checked.
        if (!run)
            GTEST_SKIP() << "no child processes measured here (/proc/self/clear_refs)";
        // Finished is false when the hang guard had to stop the child.
        EXPECT_TRUE(run->Finished) << "the start hung";
        EXPECT_EQ(run->Outcome,
                  ("0 " + Folder() + "IMAGES/ Ошибка: Cannot open file \"" + path +
                   "\". Not a regular file | Ошибка: Unable to read " + path + ", so it is not rewritten")
                      .toStdString());
        // The object is still not a regular file, so the exit did not replace it with a written
        // settings file.
        EXPECT_FALSE(QFileInfo(path).isFile());
        // QDir::System is included so that a FIFO or a link to a device is listed too. The only
        // entry is Lusidor.ini, so no lock or temporary file was left.
        EXPECT_EQ(QDir(Folder()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System),
                  QStringList("Lusidor.ini"));
        // remove handles the FIFO and the link; the folder case needs rmdir.
        if (!QFile::remove(path))
            QDir().rmdir(path);
    }
}

// Modes outside 0 to 2 and non-numbers fall back to 0, as "7" and "x" show. In the image folder,
// backslashes become slashes, a trailing slash is added, and the path is taken relative to the
// program folder: "pics" becomes Folder()+"pics/" and "a\\b\\" becomes Folder()+"a/b/".
TEST_F(MainFormTest, Start_ReadsModeAndImageFolderAndFirstActivationSetsTheMode) {
    const struct {
        QByteArray Mode, Images;
        int ExpectedMode;
        QString ExpectedFolder;
    } cases[] = {{"0", "IMAGES\\", 0, "IMAGES/"},
                 {"1", "pics", 1, "pics/"},
                 {"2", "a\\b\\", 2, "a/b/"},
                 {"7", "IMAGES\\", 0, "IMAGES/"},
                 {"x", "IMAGES\\", 0, "IMAGES/"}};
    for (const auto& c : cases) {
        TForm1& form =
            Make("[System]\nBasePort=300\n[PATH]\nImages=" + c.Images + "\n[Desktop]\nMode=" + c.Mode + "\n");
        EXPECT_EQ(form.Mode, c.ExpectedMode) << c.Mode.data();
        EXPECT_EQ(form.ImageFolder, Folder() + c.ExpectedFolder);
        // Before the first activation the title is exactly "Lusidor". The activation later adds "
        // - " and the mode's name.
        EXPECT_TRUE(form.windowTitle() == "Lusidor");
        // The program's own icon, not Qt's, which its dialogs and boxes take too.
        const QImage icon =
            QImage(":/icons/Lusidor.png").convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(icon.isNull());
        // Both images are converted to the same premultiplied format, so only the pixels are
        // compared and not how each was stored.
        EXPECT_EQ(QApplication::windowIcon()
                      .pixmap(icon.size())
                      .toImage()
                      .convertToFormat(QImage::Format_ARGB32_Premultiplied),
                  icon);
        // Showing the form and running the pending events lets the first activation happen. Only
        // then do HelpFolder, the mode title and the video window exist to be checked.
        form.show();
        QTest::qWait(0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(form.FirstActivationDone);
        EXPECT_EQ(form.HelpFolder, Folder() + "help/");
        EXPECT_TRUE(form.windowTitle().startsWith("Lusidor - "));
        // Only camera mode (1) opens the video window at activation.
        EXPECT_EQ(form.VideoWindow() != nullptr, c.ExpectedMode == 1);
        EXPECT_FALSE(form.MaskReservationFailed);
        // The form is destroyed before the next case builds its own.
        Form.reset();
    }
    // None of the cases, including the invalid modes, shows a box.
    EXPECT_TRUE(Boxes.Requests.empty());
}

// After start-up, language 5 gives Russian texts for the program's own strings, English for the
// image library's error strings, and empty strings for some indices.
TEST(MainUnit, Start_GivesTheProgramsTextsAndEnglishErrorsUnderTheUserLanguage) {
    MainUnitStart();
    EXPECT_EQ(PGLanguage, 5);
    const std::pair<int, QString> texts[] = {
        {42, "OK"},
        {43, "Отмена"},
        {63, "Гамма"},
        {66, "Яркость"},
        {69, "Яркость/Контрастность/Гамма"},
        {6, "Unknown file format"},
        {23, "Cannot apply this filter to a source that is identical to the target"},
        {25, "Image files"},
        {24, ""},
        {26, ""},
        {44, ""}};
    for (const auto& [index, text] : texts)
        EXPECT_EQ(PGLangStr(uint8_t(index)), text) << index;
    // For these indices the user text equals the first stored text read as UTF-8.
    for (int index : {1, 17, 27, 41})
        EXPECT_EQ(PGLangStrEntries[size_t(index)].UserText,
                  QString::fromUtf8(PGLangStrEntries[size_t(index)].Texts[0]));
    // Releasing the texts and setting the language back to 0 keeps later tests from seeing this
    // test's state.
    ReleasePGUserTexts();
    PGLanguage = 0;
}

// The file is written after the form starts and checked after the form is destroyed. One of
// exactly 149 bytes is deleted; one of 150 bytes stays.
TEST_F(MainFormTest, Exit_DeletesATemporaryFileOf149BytesOnly) {
    for (const int size : {149, 150}) {
        Make();
        Store("base.tmp", QByteArray(size, 'x'));
        Form.reset();
        EXPECT_EQ(QFile::exists(Folder() + "base.tmp"), size == 150) << size;
    }
}

// InLoop returns the program's exit code. The code is 0 even though the tool window refused to
// close and is still visible.
TEST_F(MainFormTest, ClosingTheMainWindow_EndsTheProgramThoughAToolWindowRefuses) {
    TForm1& form = Make();
    RefusingWindow tool;
    tool.show();
    form.show();
    EXPECT_EQ(InLoop([&] { form.close(); }), 0);
    EXPECT_TRUE(tool.isVisible());
}

// The client size is the picture size times the zoom, cut to an integer: 511×1.5 = 766.5 gives
// 766, and 512×1.5 gives 768. The caption shows the zoom as a percentage with one decimal.
TEST_F(MainFormTest, CameraMode_ConfiguresOnceAndOpensTheVideoWindowAtTheZoom) {
    const struct {
        QByteArray Zoom;
        QString Caption;
        QSize Client;
    } cases[] = {{"1", "Видео [ 100.0% ]", {511, 512}}, {"1.5", "Видео [ 150.0% ]", {766, 768}}};
    for (const auto& c : cases) {
        // Clearing the accesses makes the count cover only this case, in which camera mode is
        // entered twice.
        Port->Accesses.clear();
        TForm1& form = Make(standardSettings + "[Videocamera]\r\nzoom=" + c.Zoom + "\r\n");
        form.SetMode(1);
        form.SetMode(0);
        form.SetMode(1);
        EXPECT_EQ(Port->WritesTo(PortMap.ConfigData).size(), 30840u);
        TPictForm* video = form.VideoWindow();
        ASSERT_TRUE(video);
        EXPECT_EQ(Windows().size(), 1);
        EXPECT_EQ(video->Tag, TPictForm::VideoTag);
        // The video picture is 511×512 with a grey 256-entry palette, whatever the zoom.
        const TPixelGraphic* picture = video->PGImage1->GetPixelGraphic();
        EXPECT_EQ(picture->GetWidth(), 511);
        EXPECT_EQ(picture->GetHeight(), 512);
        EXPECT_EQ(picture->GetBitCountNum(), 2);
        EXPECT_EQ(picture->GetPaletteIdent(), pGray256);
        EXPECT_EQ(video->windowTitle(), c.Caption);
        EXPECT_EQ(video->size(), c.Client);
        // The video subwindow sits at the origin, has a fixed size (its minimum equals its
        // maximum) and has no close button.
        EXPECT_EQ(video->parentWidget()->pos(), QPoint(0, 0));
        EXPECT_EQ(video->parentWidget()->minimumSize(), video->parentWidget()->maximumSize());
        EXPECT_FALSE(video->parentWidget()->windowFlags() & Qt::WindowCloseButtonHint);
        EXPECT_EQ(form.windowTitle(), "Lusidor - Видеокамера");
    }
    EXPECT_TRUE(Boxes.Requests.empty());
}

// Entering camera mode minimizes and disables every picture, clears their selections, hides
// Panel1, and hides the camera and entry windows. The timer then hides the splash, and only the
// splash's end shows the camera window.
TEST_F(MainFormTest, CameraMode_PutsPicturesAwayAndShowsTheCameraWindowAfterTheSplash) {
    TForm1& form = Make();
    form.show();
    TPictForm* first = AddPicture();
    TPictForm* second = AddPicture();
    // Only the second picture has a selection, so clearing it is checked on a picture that is not
    // the first.
    second->PGImage1->SetSelection(true);
    QWidget splash, camera, entry;
    splash.show();
    entry.show();
    form.SplashWindow = &splash;
    form.CameraWindow = &camera;
    form.EntryForm = &entry;
    form.SetMode(1);
    for (TPictForm* picture : {first, second}) {
        EXPECT_TRUE(picture->parentWidget()->isMinimized());
        EXPECT_FALSE(picture->parentWidget()->isEnabled());
        EXPECT_FALSE(picture->PGImage1->GetSelection());
    }
    EXPECT_TRUE(form.Panel1->isHidden());
    EXPECT_FALSE(camera.isVisible());
    EXPECT_FALSE(entry.isVisible());
    // The order matters: the camera window stays hidden through the timer and appears at
    // SplashClosed.
    form.Timer1Timer();
    EXPECT_FALSE(splash.isVisible());
    form.SplashClosed();
    EXPECT_TRUE(camera.isVisible());
}

// The video window is closed whether it or a picture is the active subwindow, and whether the new
// mode is 0 or 2. The picture comes back restored and enabled, and the entry form is shown only
// for mode 2.
TEST_F(MainFormTest, LeavingCameraMode_ClosesTheVideoWindowWhereverItIs) {
    for (const int target : {0, 2})
        for (const bool videoActive : {true, false}) {
            TForm1& form = Make();
            form.show();
            TPictForm* picture = AddPicture();
            QWidget camera, entry;
            form.CameraWindow = &camera;
            form.EntryForm = &entry;
            form.SetMode(1);
            if (!videoActive)
                form.MdiArea->setActiveSubWindow(static_cast<QMdiSubWindow*>(picture->parentWidget()));
            form.SetMode(target);
            ASSERT_EQ(Windows().size(), 1) << target << videoActive;
            EXPECT_EQ(Windows()[0]->widget(), picture);
            EXPECT_FALSE(picture->parentWidget()->isMinimized());
            EXPECT_TRUE(picture->parentWidget()->isEnabled());
            EXPECT_FALSE(form.Panel1->isHidden());
            EXPECT_FALSE(camera.isVisible());
            EXPECT_EQ(entry.isVisible(), target == 2);
            Form.reset();
        }
    // This form is never shown. Switching it to special mode leaves the entry form hidden but
    // still sets the special-mode title.
    TForm1& form = Make();
    QWidget entry;
    form.EntryForm = &entry;
    form.SetMode(2);
    EXPECT_FALSE(entry.isVisible());
    EXPECT_EQ(form.windowTitle(), "Lusidor - Спецрежим");
}

// Port 356 makes entering camera mode end the loop with code 1 after one error box, and no video
// window is opened. The stored file then equals the input exactly, so that exit writes no
// settings.
TEST_F(MainFormTest, BoardFailures_WrongPortEndsTheProgramAndABoardErrorLetsTheModeGoOn) {
    TForm1& form = Make("[System]\r\nBasePort=356\r\n");
    EXPECT_EQ(InLoop([&] { form.SetMode(1); }), 1);
    ASSERT_EQ(Boxes.Requests.size(), 1u);
    EXPECT_EQ(Boxes.Requests[0].Caption, "Ошибка");
    EXPECT_EQ(form.VideoWindow(), nullptr);
    Form.reset();
    EXPECT_EQ(Stored(), "[System]\r\nBasePort=356\r\n");

    Boxes.Requests.clear();
    // A board error from the failing port is shown with its own message and ends the loop with
    // code -1. The video window is still opened.
    SetBoardPorts(std::make_unique<FailingPort>());
    TForm1& next = Make();
    EXPECT_EQ(InLoop([&] { next.SetMode(1); }), -1);
    ASSERT_EQ(Boxes.Requests.size(), 1u);
    EXPECT_EQ(Boxes.Requests[0].Text, "configuration refused");
    EXPECT_NE(next.VideoWindow(), nullptr);
}

// Each case sets a mode, an optional picture, the camera-busy flag, the modified flag and a
// selection. Every menu item's enabled state is then compared against its rule.
TEST_F(MainFormTest, UpdateMenuItems_FollowsModeChildrenBusyModifiedAndSelection) {
    const struct {
        int Mode;
        bool Picture, Busy, Modified, Selected;
    } cases[] = {{0, false, false, false, false}, {0, true, false, true, true},
                 {0, true, false, false, false},  {1, false, false, false, false},
                 {1, false, true, false, false},  {2, true, false, true, false},
                 {2, false, false, false, false}};
    for (const auto& c : cases) {
        TForm1& form = Make();
        form.show();
        TPictForm* picture = c.Picture ? AddPicture() : nullptr;
        if (picture)
            picture->Modified = c.Modified;
        form.SetMode(c.Mode);
        // Pictures are disabled in camera mode, so the picture is activated and selected only in
        // the other modes.
        if (picture && c.Mode != 1) {
            form.MdiArea->setActiveSubWindow(static_cast<QMdiSubWindow*>(picture->parentWidget()));
            picture->PGImage1->SetSelection(c.Selected);
        }
        // CameraBusy is global. It is set just before UpdateMenuItems and reset at the end of the
        // case, so it cannot leak into the next one.
        CameraBusy = c.Busy;
        form.UpdateMenuItems();
        // Children is taken from the real subwindows. In camera mode the video window counts, so
        // children can be true without any picture.
        const bool children = !Windows().isEmpty();
        const bool camera = c.Mode == 1;
        // An item of a disabled menu is disabled too, so that its shortcut does nothing.
        const std::pair<QAction*, bool> rules[] = {{form.N7, children && !c.Busy && c.Mode != 2},
                                                   {form.N24, children && !c.Busy && c.Mode != 2},
                                                   {form.N13, !c.Busy},
                                                   {form.N14, !c.Busy},
                                                   {form.N6, !c.Busy},
                                                   {form.N30->menuAction(), children},
                                                   {form.N2, !camera},
                                                   {form.N3, children && !camera},
                                                   {form.N25, children && !camera},
                                                   {form.N36, children},
                                                   {form.N29, children},
                                                   {form.N33->menuAction(), children},
                                                   {form.N26->menuAction(), children && !camera},
                                                   {form.N47, children && !camera},
                                                   {form.N11, children && c.Mode == 0},
                                                   {form.N16->menuAction(), children && c.Mode == 0},
                                                   {form.N58, c.Mode == 0 && children},
                                                   {form.N31, children && c.Modified},
                                                   {form.N32, children && c.Selected},
                                                   {form.N34, children}};
        for (const auto& [item, enabled] : rules)
            EXPECT_EQ(item->isEnabled(), enabled) << item->objectName().toStdString() << " mode " << c.Mode
                                                  << " picture " << c.Picture << " busy " << c.Busy;
        // Exactly one of the three mode items is checked, the one that matches the current mode.
        EXPECT_EQ(form.N13->isChecked(), c.Mode == 1);
        EXPECT_EQ(form.N14->isChecked(), c.Mode == 0);
        EXPECT_EQ(form.N6->isChecked(), c.Mode == 2);
        CameraBusy = false;
        Form.reset();
    }
}

// At exit the mode is always written. The camera keys are added only when camera mode ran, and an
// existing [Videocamera] section with its comments, spacing and values is kept as it was. The
// file's own line endings (CRLF or LF) and the existing spelling of the section name are kept.
TEST_F(MainFormTest, Exit_WritesModeAndOnlyTheCameraKeysReadInThisRun) {
    const QByteArray kept = "; mine\r\n[DeskTop]\r\nMode=0\r\n[Videocamera]\r\nnframe=2.50\r\naru = 0\r\n";
    const struct {
        QByteArray Settings;
        bool Camera;
        QByteArray Expected;
    } cases[] = {
        {"[System]\r\nBasePort=300\r\n", true,
         "[System]\r\nBasePort=300\r\n[DeskTop]\r\nMode=1\r\n[Videocamera]\r\ngamma=1\r\naru=1\r\nnframe=1."
         "0\r\naddframe=1\r\n"},
        {kept, false, "; mine\r\n[DeskTop]\r\nMode=2\r\n[Videocamera]\r\nnframe=2.50\r\naru = 0\r\n"},
        {"[Desktop]\nMode=1\n[System]\nBasePort=320\n", true,
         "[Desktop]\nMode=1\n[System]\nBasePort=320\n[Videocamera]\ngamma=1\naru=1\nnframe=1.0\naddframe="
         "1\n"}};
    for (const auto& c : cases) {
        TForm1& form = Make(c.Settings);
        form.SetMode(c.Camera ? 1 : 2);
        form.close();
        EXPECT_EQ(Stored(), c.Expected);
        // CameraStop is expected after every close, whether or not camera mode ran.
        EXPECT_TRUE(CameraStop);
        Form.reset();
    }
    EXPECT_TRUE(Boxes.Requests.empty());
}

TEST_F(MainFormTest, Exit_AFailedWriteShowsTheErrorAndTheExitGoesOn) {
    // The 200 extra bytes make the settings longer than the 64-byte limit, so the full-disk case
    // cuts the write short.
    const QByteArray settings = standardSettings + QByteArray(200, ';');
    const QString lockName = Folder() + "Lusidor.ini.lock";
    // A write cut short as on a full disk, and a folder where the lock goes.
    for (const bool fullDisk : {true, false}) {
        TForm1& form = Make(settings);
        Boxes.Requests.clear();
        {
            std::optional<FileSizeLimit> limit;
            if (fullDisk)
                limit.emplace(64);
            else
                QDir().mkdir(lockName);
            // The exit still ends with code 0 despite the failed write.
            EXPECT_EQ(InLoop([&] { form.close(); }), 0);
        }
        // This removes the lock folder of the second case; in the full-disk case there is no
        // folder and the call has no effect.
        QDir().rmdir(lockName);
        ASSERT_EQ(Boxes.Requests.size(), 1u);
        EXPECT_EQ(Boxes.Requests[0].Caption, "Ошибка");
        // In both failures the stored file equals the original byte for byte, so no partial write
        // is left.
        EXPECT_EQ(Stored(), settings);
        Form.reset();
    }
}

// Mode 1 in the settings opens the video window at the first activation. Switching to mode 2
// closes it. Because camera mode ran, the exit writes Mode=2 and the camera keys.
TEST_F(MainFormTest, EndToEnd_CameraAtFirstActivationThenSpecialModeThenClose) {
    TForm1& form = Make("[System]\r\nBasePort=300\r\n[Desktop]\r\nMode=1\r\n");
    form.show();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    ASSERT_NE(form.VideoWindow(), nullptr);
    form.SetMode(2);
    EXPECT_EQ(form.VideoWindow(), nullptr);
    form.close();
    EXPECT_EQ(Stored(),
              "[System]\r\nBasePort=300\r\n[Desktop]\r\nMode=2\r\n[Videocamera]\r\ngamma=1\r\naru=1\r\n"
              "nframe=1.0\r\naddframe=1\r\n");
}

// With no picture open, these four items are disabled, so their shortcuts never fire the action.
TEST_F(MainFormTest, NoWindow_EditAndSaveShortcutsDoNothing) {
    TForm1& form = Make();
    form.show();
    form.SetMode(0);
    for (QAction* item : {form.N31, form.N32, form.N34, form.N3}) {
        int fired = 0;
        QObject::connect(item, &QAction::triggered, [&] { ++fired; });
        QTest::keySequence(&form, item->shortcut());
        EXPECT_EQ(fired, 0) << item->objectName().toStdString();
    }
}

// The status line shows the hint of the control under the pointer, or the main window's own where that
// control has none: the navigator's resize hint belongs to the splitter's handle, not to the picture area.
TEST_F(MainFormTest, StatusLine_ShowsTheHintOfTheControlUnderThePointer) {
    // The size gives each control on the path room to receive the pointer.
    TForm1& form = Make();
    form.resize(900, 600);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.statusTip(), QStringLiteral("Для справки нажмите F1"));
    EXPECT_TRUE(form.Splitter1->statusTip().isEmpty());
    // The path moves back and forth between controls, so each hint is seen to replace the previous
    // one, not only to appear. Panel3 shows the hint and falls back to the form's own tip.
    const struct {
        QWidget* Widget;
        const char* Hint;
    } path[] = {{form.MdiArea->viewport(), "Для справки нажмите F1"},
                {form.Splitter1->handle(1), "Изменение размера навигатора"},
                {form.MdiArea->viewport(), "Для справки нажмите F1"},
                {form.TreeView1->viewport(), "Навигатор"},
                {form.Panel4, "Текущая координата по X"},
                {form.Panel3, "Для справки нажмите F1"},
                {form.Splitter1->handle(1), "Изменение размера навигатора"},
                {form.Panel6, "Значение светимости в точке X, Y"}};
    for (const auto& step : path) {
        // The pointer goes to the centre of each widget, so the hover lands inside the intended
        // control.
        QTest::mouseMove(step.Widget, step.Widget->rect().center());
        QCoreApplication::processEvents();
        EXPECT_EQ(form.Panel3->text().toStdString(), step.Hint) << step.Widget->objectName().toStdString();
    }
}

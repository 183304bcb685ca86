// The main window's commands: the menu table, the picture operations, zoom, the MDI windows, saving,
// printing, copying, help, and the navigator's menu, renaming, deletion and selection.
#include "EntrP.h"
#include "HelpWindow.h"
#include "MainTestFixture.h"
#include "NavigatorTree.h"
#include "PageSetup.h"
#include "SceneOracle.h"
#include "SimulatedBoard.h"
#include "framework/Controls.h"
#include "image-library/PGFilters.h"
#include "vs_options.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QPrintDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QSlider>
#include <QTest>
#include <unistd.h>

namespace {

// Answers the next modal window of type W (or shown top-level one) from inside its own event loop. It looks a
// bounded number of times and fails the test when the window never comes.
template <class W, class F> void WhenModal(F Answer) {
    // The command that opens the window runs that window's own event loop and does not return
    // until it closes, so the answer cannot come after the trigger. This timer is armed first and
    // fires inside that nested loop. It has no parent and is released with deleteLater once it
    // either answers or gives up.
    auto* timer = new QTimer;
    // The lambda is copied into the connection and is not mutable, so the try count lives behind a
    // shared pointer that every tick can increment.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, Answer] {
        // The active modal widget is preferred. Otherwise the first visible top-level widget of
        // type W is taken, which also catches windows shown without exec; the loop only assigns
        // while nothing has been found.
        W* window = qobject_cast<W*>(QApplication::activeModalWidget());
        for (QWidget* top : QApplication::topLevelWidgets())
            if (!window && top->isVisible())
                window = qobject_cast<W*>(top);
        // The timer is stopped before Answer runs, because Answer usually closes the window and
        // ends the nested loop; a later tick must not answer a second time.
        if (window) {
            timer->stop();
            timer->deleteLater();
            Answer(*window);
        } else if (++*tries > 500) {
            timer->stop();
            timer->deleteLater();
            // W must be a QObject type with its own meta-object, both for qobject_cast and for
            // this class name.
            ADD_FAILURE() << "no modal " << W::staticMetaObject.className();
        }
    });
    timer->start(10);
}

// A picture whose pixel values tell their place: red = x, green = y, blue = 100.
std::unique_ptr<TPixelGraphic> Pattern(int Width, int Height) {
    // Because each pixel encodes its own position, a shifted, mirrored or clipped copy shows
    // exactly which source pixel landed where.
    auto picture = std::make_unique<TPixelGraphic>();
    picture->SetFormat(Width, Height, 3);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            picture->SetPixelColor(x, y, TColor(x & 255) | TColor(y & 255) << 8 | 100u << 16);
    return picture;
}

// Pixels are collected row by row, so two vectors compare equal only when the sizes and every
// pixel in place agree. An empty picture gives an empty vector.
std::vector<TColor> Pixels(const TPixelGraphic& Picture) {
    std::vector<TColor> pixels;
    for (int y = 0; y < Picture.GetHeight(); ++y)
        for (int x = 0; x < Picture.GetWidth(); ++x)
            pixels.push_back(Picture.GetPixelColor(x, y));
    return pixels;
}

class CommandsTest : public MainFormTest {
protected:
    // The form is resized and shown, and its events are processed, before any test runs. This
    // gives the MDI area a real viewport, whose size the tiling checks divide.
    void SetUp() override {
        MainFormTest::SetUp();
        Make();
        Form->resize(1000, 700);
        Form->show();
        QCoreApplication::processEvents();
        // Image() builds its paths under this folder; the save and open tests write and read their
        // files there.
        QDir(Folder()).mkpath("IMAGES");
    }
    // A picture window showing Picture, made the active one.
    TPictForm* Window(std::unique_ptr<TPixelGraphic> Picture, const QString& Title = "a.bmp") {
        // The new window becomes the active one, so the menu commands that follow act on it.
        // KeepPicture runs after the picture is set, so the kept copy that later checks compare
        // against holds the starting pixels.
        TPictForm* form = AddPicture();
        form->PGImage1->SetPixelGraphic(std::move(Picture));
        form->KeepPicture();
        form->setWindowTitle(Title);
        return form;
    }
    // This dereferences the window's picture without a check; it is only valid for windows that
    // hold one.
    TPixelGraphic& Shown(TPictForm* Form_) { return *Form_->PGImage1->GetPixelGraphic(); }
    QString Image(const QString& Name) const { return Folder() + "IMAGES/" + Name; }
    // Runs Command with the save dialog answered by Name (a full path).
    void SaveAs(QAction* Command, const QString& Name, QString* Proposed = nullptr) {
        // The answer must be armed before the trigger, because the trigger blocks inside the file
        // dialog. The proposed name is read before the field is overwritten.
        WhenModal<QFileDialog>([Name, Proposed](QFileDialog& Dialog) {
            if (Proposed)
                *Proposed = Dialog.findChild<QLineEdit*>("fileNameEdit")->text();
            // As the user does it: the folder, then the name typed into the name field.
            Dialog.setDirectory(QFileInfo(Name).path());
            Dialog.findChild<QLineEdit*>("fileNameEdit")->setText(QFileInfo(Name).fileName());
            // accept still dispatches virtually to the file dialog's own accept, which may refuse
            // the name. A dialog that is still visible is reported and rejected, so the blocked
            // command can return.
            static_cast<QDialog&>(Dialog).accept();
            if (Dialog.isVisible()) {
                ADD_FAILURE() << "the dialog kept " << Name.toStdString();
                Dialog.reject();
            }
        });
        // The command runs here; the dialog opens and is answered inside this call.
        Command->trigger();
    }
};

} // namespace

// Each action's caption, shortcut text and status tip is checked; submenus are checked through
// their menuAction.
TEST_F(CommandsTest, MenuTable_CaptionsShortcutsAndHintsAsTheFormHasThem) {
    const struct {
        QAction* Item;
        const char* Caption;
        const char* Shortcut;
        const char* Hint;
    } items[] = {
        {Form->N1->menuAction(), "&Файл", "", ""},
        {Form->N2, "&Открыть...", "Ctrl+O", "Открыть файл с изображением"},
        {Form->N3, "&Сохранить...", "Ctrl+S", ""},
        {Form->N36, "Сохранить &как...", "", ""},
        {Form->N29, "Параметры страницы...", "", ""},
        {Form->N15, "&Печать...", "", "Печать текущего изображения"},
        {Form->N5, "В&ыход", "", "Выход из программы"},
        {Form->N12->menuAction(), "&Режим", "", "Выбор режима работы"},
        {Form->N13, "&Работа с видеокамерой", "", "Выберите этот режим чтобы получить изображение"},
        {Form->N14, "&Обработка изображений", "", "Выберите этот режим, чтобы отредактировать изображение"},
        {Form->N6, "&Спецрежим", "", "Выберите этот режим для проведения измерений"},
        {Form->N30->menuAction(), "&Правка", "", ""},
        {Form->N31, "&Отменить", "Ctrl+Z", ""},
        {Form->N32, "&Копировать", "Ctrl+C", ""},
        {Form->N34, "&Выделить все", "Ctrl+A", ""},
        {Form->N33->menuAction(), "&Изображение", "", ""},
        {Form->N25, "&Обновить", "", ""},
        {Form->N7, "&Негатив", "", ""},
        {Form->N24, "&Яркость/Контраст...", "", ""},
        {Form->N16->menuAction(), "&Повернуть", "", ""},
        {Form->N58, "На у&гол...", "", ""},
        {Form->N18, "&Вертикально", "", ""},
        {Form->N17, "&Горизонтально", "", ""},
        {Form->N11, "&Линейный профиль...", "", ""},
        {Form->N37->menuAction(), "&Масштаб", "", ""},
        {Form->N20, "&Увеличить", "", ""},
        {Form->N47, "У&величить все", "", ""},
        {Form->N21, "У&меньшить", "", ""},
        {Form->N48, "Ум&еньшить все", "", ""},
        {Form->N22, "&Реальный размер", "", ""},
        {Form->N51, "Ре&альный размер все", "", ""},
        {Form->N26->menuAction(), "&Окн\x6f", "", ""}, // the last letter is the Latin o
        {Form->N23, "&Каскадом", "", ""},
        {Form->N27, "&Слева направо", "", ""},
        {Form->N38, "С&верху вниз", "", ""},
        {Form->N41, "&Упорядочить", "", ""},
        {Form->N46, "Свернуть &неактивные", "", ""},
        {Form->N40, "Св&ернуть все", "", ""},
        {Form->N42, "&Показать все", "", ""},
        {Form->N44, "&Следующее", "", ""},
        {Form->N45, "П&редыдущее", "", ""},
        {Form->N8->menuAction(), "&База Данных", "", "Работа с базой данных"},
        {Form->N9, "Добавить в общую БД", "", "Добавление введенной информации в общую базу данных"},
        {Form->N59->menuAction(), "&?", "", "Помощь"},
        {Form->N60, "&Вызов справки", "", ""},
        {Form->N62, "&О программе...", "", ""},
        {Form->N53, "&Обновить", "", ""},
        {Form->N52, "&Удалить", "", ""},
        {Form->N35, "&Переименовать", "", ""},
        {Form->N56, "&Свойства...", "", ""},
    };
    for (const auto& item : items) {
        EXPECT_EQ(item.Item->text(), QString::fromUtf8(item.Caption));
        // An empty expected string means the action has no shortcut, since an empty key sequence
        // prints as an empty string.
        EXPECT_EQ(item.Item->shortcut().toString(), item.Shortcut) << item.Caption;
        EXPECT_EQ(item.Item->statusTip(), QString::fromUtf8(item.Hint)) << item.Caption;
    }
    // Each menu's items in order, "-" for a separator.
    const auto layout = [](QMenu* Menu) {
        QStringList names;
        for (QAction* item : Menu->actions())
            names << (item->isSeparator() ? "-"
                      : item->menu()      ? item->menu()->objectName()
                                          : item->objectName());
        return names.join(' ');
    };
    EXPECT_EQ(layout(Form->N1), "N2 - N3 N36 - N29 N15 - N5");
    EXPECT_EQ(layout(Form->N12), "N13 N14 N6");
    EXPECT_EQ(layout(Form->N30), "N31 - N32 N34");
    EXPECT_EQ(layout(Form->N33), "N25 - N7 N24 - N16 N11");
    EXPECT_EQ(layout(Form->N16), "N58 - N18 N17");
    EXPECT_EQ(layout(Form->N37), "N20 N21 N22 - N47 N48 N51");
    EXPECT_EQ(layout(Form->N26), "N23 N27 N38 N41 - N46 N40 N42 - N44 N45");
    EXPECT_EQ(layout(Form->N8), "N9");
    EXPECT_EQ(layout(Form->N59), "N60 - N62");
    EXPECT_EQ(layout(Form->PopupMenu1), "N53 - N52 N35 - N56");
    // Page setup starts disabled on a freshly made form that has no picture window yet.
    EXPECT_FALSE(Form->N29->isEnabled());
}

TEST_F(CommandsTest, Zoom_StepsLimitsAndEveryWindow) {
    // The second window is the last one added, so it is the active one: the single-window zoom
    // commands act on it, and only the "all" commands reach the first.
    TPictForm* first = Window(Pattern(8, 6));
    TPictForm* second = Window(Pattern(8, 6));
    TPGImage& image = *second->PGImage1;
    image.SetZoomFactor(5);
    // Zoom in multiplies by 1.4, so 5 becomes 7. A second step from 7 is refused and the factor
    // stays 7.
    Form->N20->trigger();
    EXPECT_DOUBLE_EQ(double(image.GetZoomFactor()), 7.0);
    Form->N20->trigger();
    EXPECT_DOUBLE_EQ(double(image.GetZoomFactor()), 7.0);
    // Zoom all still multiplies every window, with no refusal: 7 becomes 9.8, and the untouched
    // first window goes from 1 to 1.4.
    Form->N47->trigger();
    EXPECT_DOUBLE_EQ(double(image.GetZoomFactor()), 9.8);
    EXPECT_DOUBLE_EQ(double(first->PGImage1->GetZoomFactor()), 1.4);
    // Real size resets only the active window, to exactly 1.
    Form->N22->trigger();
    EXPECT_EQ(image.GetZoomFactor(), 1);
    // Zoom out divides by 1.4, that is, multiplies by 5/7: 1 gives 5/7, then 25/49, then 125/343.
    // The repeated division only matches within a small tolerance.
    const double expected[] = {5.0 / 7, 25.0 / 49, 125.0 / 343};
    for (double zoom : expected) {
        Form->N21->trigger();
        EXPECT_NEAR(double(image.GetZoomFactor()), zoom, 1e-15);
    }
    // Zoom out all brings the first window from 1.4 back to 1, again only approximately.
    Form->N48->trigger();
    EXPECT_NEAR(double(first->PGImage1->GetZoomFactor()), 1.0, 1e-15);
    // Real size all sets every window to an exact 1, whatever rounding the steps left behind.
    Form->N51->trigger();
    EXPECT_EQ(first->PGImage1->GetZoomFactor(), 1);
    EXPECT_EQ(image.GetZoomFactor(), 1);
}

TEST_F(CommandsTest, SelectAll_LeavesAOnePixelBorder) {
    // An odd width and an even height show that neither edge is rounded.
    TPictForm* window = Window(Pattern(511, 512));
    Form->N34->trigger();
    EXPECT_TRUE(window->PGImage1->GetSelection());
    // The far edges, 509 and 510, are two less than the width and height: one pixel off each side.
    EXPECT_EQ(window->PGImage1->GetSelectionRect(), Bounds(1, 1, 509, 510));
    // A selection is what enables Copy.
    EXPECT_TRUE(Form->N32->isEnabled());
}

TEST_F(CommandsTest, PictureCommands_OnAWindowWithoutPictureDoNothing) {
    // The window exists, but its picture is set to null, so every picture command finds nothing to
    // work on.
    TPictForm* window = AddPicture();
    window->PGImage1->SetPixelGraphic(nullptr);
    window->setWindowTitle("empty");
    // No dialog answer is armed. A save, print or brightness dialog opening here would block the
    // test, so the loop also shows that none of these commands opens one.
    for (QAction* command : {Form->N7, Form->N17, Form->N18, Form->N34, Form->N20, Form->N21, Form->N22,
                             Form->N47, Form->N3, Form->N36, Form->N15, Form->N32, Form->N24})
        command->trigger();
    EXPECT_EQ(window->PGImage1->GetZoomFactor(), 1);
    EXPECT_FALSE(window->Modified);
    EXPECT_FALSE(window->PGImage1->GetSelection());
    // Boxes records every message box the program asks for; an empty list means no box was shown.
    EXPECT_TRUE(Boxes.Requests.empty());
}

TEST_F(CommandsTest, Negative_OnAMeasuredWindowDropsTheMarksAndUndoGivesTheOriginal) {
    TPictForm* window = Window(Pattern(6, 4));
    // The reference pixels are taken before the mark is drawn, so the checks below show that the
    // mark is neither inverted nor brought back by undo.
    const std::vector<TColor> original = Pixels(Shown(window));
    // The measurement's white outline on the shown picture only.
    Shown(window).SetPixelColor(2, 2, 0xFFFFFF);
    Shown(window).Changed();
    window->Measured = true;
    // The result equals the inverse of the unmarked pixels, so the negative is computed from the
    // kept copy rather than from the marked picture on screen.
    Form->N7->trigger();
    EXPECT_FALSE(window->Measured);
    EXPECT_TRUE(window->Modified);
    EXPECT_TRUE(Form->N31->isEnabled());
    std::vector<TColor> inverted;
    for (TColor color : original)
        inverted.push_back(~color & 0xFFFFFF);
    EXPECT_EQ(Pixels(Shown(window)), inverted);
    // Undo brings back the kept, unmarked pixels and clears Modified.
    Form->N31->trigger();
    EXPECT_EQ(Pixels(Shown(window)), original);
    EXPECT_FALSE(window->Modified);
}

TEST_F(CommandsTest, BrightnessContrast_CancelKeepsEverythingAndOkAppliesWithTheDialogKeepingItsValues) {
    TPictForm* window = Window(Pattern(6, 4));
    const std::vector<TColor> original = Pixels(Shown(window));
    // On cancel, the shown pixels, the Modified flag and the kept copy all stay as they were.
    WhenModal<QDialog>([](QDialog& Dialog) { Dialog.reject(); });
    Form->N24->trigger();
    EXPECT_EQ(Pixels(Shown(window)), original);
    EXPECT_FALSE(window->Modified);
    EXPECT_EQ(Pixels(*window->KeptGraphic), original);

    // The first track is the brightness; the dialog keeps what the user set for the next time.
    WhenModal<QDialog>([](QDialog& Dialog) {
        Dialog.findChildren<QSlider*>().at(0)->setValue(40);
        Dialog.accept();
    });
    Form->N24->trigger();
    EXPECT_TRUE(window->Modified);
    EXPECT_EQ(Form->BCGFilterDialog1.GetBrightness(), 40);
    // The pattern's pixel (0, 0) has 0 in its low channel, so any positive brightness must raise
    // it.
    EXPECT_GT(Shown(window).GetPixelColor(0, 0) & 0xFF, original[0] & 0xFF);
    // The filter changes only the shown picture; the kept copy still holds the original for undo.
    EXPECT_EQ(Pixels(*window->KeptGraphic), original);
    int shownBrightness = 0;
    // Capturing by reference works because the callback runs inside the trigger below, while
    // shownBrightness is still alive.
    WhenModal<QDialog>([&](QDialog& Dialog) {
        shownBrightness = Dialog.findChildren<QSlider*>().at(0)->value();
        Dialog.reject();
    });
    Form->N24->trigger();
    EXPECT_EQ(shownBrightness, 40);
}

TEST_F(CommandsTest, Mirrors_CaptionsCrossed) {
    // (a, b, c) across and down: "Вертикально" exchanges left and right, "Горизонтально" top and bottom.
    const TColor a = 0x0000FF, b = 0x00FF00, c = 0xFF0000;
    // Each case uses a picture that is one pixel thick, so only one axis can change. Mirroring
    // across the axis the line lacks leaves the pixels in place but still marks the window
    // modified.
    const struct {
        int Width, Height;
        QAction* Command;
        std::vector<TColor> Expected;
    } cases[] = {{3, 1, Form->N18, {c, b, a}},
                 {3, 1, Form->N17, {a, b, c}},
                 {1, 3, Form->N18, {a, b, c}},
                 {1, 3, Form->N17, {c, b, a}}};
    for (const auto& test : cases) {
        auto picture = std::make_unique<TPixelGraphic>();
        picture->SetFormat(test.Width, test.Height, 3);
        const TColor colors[] = {a, b, c};
        for (int i = 0; i < 3; ++i)
            picture->SetPixelColor(test.Width == 3 ? i : 0, test.Height == 3 ? i : 0, colors[i]);
        // Each case gets a fresh window, which becomes active, and that window is what the command
        // and undo act on.
        TPictForm* window = Window(std::move(picture));
        test.Command->trigger();
        EXPECT_EQ(Pixels(Shown(window)), test.Expected) << test.Command->objectName().toStdString();
        EXPECT_TRUE(window->Modified);
        // Undo must restore (a, b, c) whether or not the mirror moved anything.
        Form->N31->trigger();
        EXPECT_EQ(Pixels(Shown(window)), (std::vector<TColor>{a, b, c}));
    }
}

TEST_F(CommandsTest, Windows_TilingMinimisingCyclingAndTheWindowList) {
    TPictForm* windows[] = {Window(Pattern(40, 30), "one"), Window(Pattern(40, 30), "two"),
                            Window(Pattern(40, 30), "three")};
    // The viewport size is read once; every tiling check divides it with integer division.
    const QSize area = Form->MdiArea->viewport()->size();
    // Left to right gives each window a third of the width at full height. For example, a viewport
    // 990 wide gives widths of 330 and lefts of 0, 330 and 660.
    Form->N27->trigger();
    std::set<int> lefts;
    for (QMdiSubWindow* child : Windows()) {
        EXPECT_EQ(child->width(), area.width() / 3);
        EXPECT_EQ(child->height(), area.height());
        lefts.insert(child->x());
    }
    EXPECT_EQ(lefts, (std::set<int>{0, area.width() / 3, 2 * (area.width() / 3)}));
    // Top to bottom gives each window the full width and a third of the height.
    Form->N38->trigger();
    for (QMdiSubWindow* child : Windows()) {
        EXPECT_EQ(child->width(), area.width());
        EXPECT_EQ(child->height(), area.height() / 3);
    }

    // The window list: one entry per window, the active one checked; choosing one activates it.
    Form->MdiArea->setActiveSubWindow(windows[1]->SubWindow());
    // Emitting aboutToShow makes the form build the window list, just as opening the menu would.
    emit Form->N26->aboutToShow();
    std::vector<QAction*> entries;
    // The window entries are told apart from the fixed items by being checkable.
    for (QAction* item : Form->N26->actions())
        if (item->isCheckable())
            entries.push_back(item);
    ASSERT_EQ(entries.size(), 3u);
    // Entries are numbered from 1 with an accelerator ahead of the title, in the order the windows
    // were added.
    EXPECT_EQ(entries[0]->text(), "&1 one");
    EXPECT_TRUE(entries[1]->isChecked());
    EXPECT_FALSE(entries[0]->isChecked());
    entries[2]->trigger();
    EXPECT_EQ(Form->ActiveChild(), windows[2]);
    emit Form->N26->aboutToShow();
    // 11 counts the fixed items and their two separators; the remainder is one more action and the
    // three entries. A second build leaves this total unchanged.
    EXPECT_EQ(Form->N26->actions().size(), 11 + 1 + 3); // rebuilt, not added again

    // Next and previous cycle through all three.
    std::vector<TPictForm*> visited;
    // Starting from the third window, three steps of Next must visit each window once and land
    // back on the third.
    for (int step = 0; step < 3; ++step) {
        Form->N44->trigger();
        visited.push_back(Form->ActiveChild());
    }
    EXPECT_EQ(visited.back(), windows[2]);
    EXPECT_EQ(std::set<TPictForm*>(visited.begin(), visited.end()).size(), 3u);
    // Next followed by Previous returns to the same window.
    Form->N44->trigger();
    Form->N45->trigger();
    EXPECT_EQ(Form->ActiveChild(), windows[2]);

    // Minimising the inactive windows leaves the active one restored and still active.
    Form->N46->trigger();
    EXPECT_EQ(Form->ActiveChild(), windows[2]);
    EXPECT_FALSE(windows[2]->SubWindow()->isMinimized());
    EXPECT_TRUE(windows[0]->SubWindow()->isMinimized() && windows[1]->SubWindow()->isMinimized());
    // Arranging places the two minimised windows on the area's bottom edge. QRect's bottom is
    // inclusive, hence height − 1.
    Form->N41->trigger();
    for (TPictForm* window : {windows[0], windows[1]})
        EXPECT_EQ(window->SubWindow()->geometry().bottom(), area.height() - 1);
    Form->N40->trigger();
    for (TPictForm* window : windows)
        EXPECT_TRUE(window->SubWindow()->isMinimized());
    Form->N42->trigger();
    for (TPictForm* window : windows)
        EXPECT_FALSE(window->SubWindow()->isMinimized());
    // Cascade offsets the windows from one another, so no two share a position.
    Form->N23->trigger();
    EXPECT_NE(windows[0]->SubWindow()->pos(), windows[1]->SubWindow()->pos());
}

TEST_F(CommandsTest, Save_ProposesTheNameAsksBeforeReplacingAndSavesTheUnmarkedPicture) {
    TPictForm* window = Window(Pattern(5, 3));
    // The picture is written once to get the bytes that a refused replacement must leave
    // untouched.
    window->PGImage1->SaveToFile(Image("a.bmp"));
    // The file is read in full; the result is an empty array if the file cannot be opened.
    const QByteArray first = [&] {
        QFile file(Image("a.bmp"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    // A marked picture: the marks must not reach the file.
    Shown(window).SetPixelColor(0, 0, 0xFFFFFF);
    window->Measured = true;

    QString proposed;
    // The answer "No" to the replace question must leave the existing file as it was.
    Boxes.Answer = mrNo;
    SaveAs(Form->N3, Image("a.bmp"), &proposed);
    // Save proposes the window's title as the file name.
    EXPECT_EQ(proposed, "a.bmp");
    ASSERT_EQ(Boxes.Requests.size(), 1u);
    EXPECT_EQ(Boxes.Requests[0].Text, "Файл a.bmp уже существует. Заменить его?");
    EXPECT_EQ(Boxes.Requests[0].Caption, "Вопрос");
    EXPECT_EQ(Boxes.Requests[0].Buttons, unsigned(mbYes | mbNo));
    // Stored reads a file under the test folder, so this compares the current bytes with those
    // first written.
    EXPECT_EQ(Stored("IMAGES/a.bmp"), first);

    // A bare name takes the chosen type's extension; the marks stay out of the file.
    Boxes.Answer = mrYes;
    SaveAs(Form->N36, Image("b"));
    TPixelGraphic saved;
    saved.LoadFromFile(Image("b.bmp"));
    // The file holds the kept pixels, so the white mark on the shown picture and the Measured
    // state do not reach it.
    EXPECT_EQ(Pixels(saved), Pixels(*window->KeptGraphic));
    // The count is still the single earlier question: saving a new file asks nothing.
    EXPECT_EQ(Boxes.Requests.size(), 1u);
}

TEST_F(CommandsTest, Save_AFailedWriteReportsTheErrorAndKeepsTheOldFile) {
    Window(Pattern(5, 3));
    QDir(Folder()).mkpath("locked");
    // Each target already holds the three bytes "old", so a failed save can be shown not to have
    // touched it.
    Store("locked/a.bmp", "old");
    Store("a.xyz", "old");
    // A type no writer knows.
    std::vector<QString> targets = {Folder() + "a.xyz"};
    // The superuser writes into read-only folders.
    if (geteuid() != 0) {
        // Removing owner write permission from the folder makes the save into it fail. The check
        // is skipped for the superuser, whom permission bits do not stop.
        QFile::setPermissions(Folder() + "locked", QFile::ReadOwner | QFile::ExeOwner);
        targets.push_back(Folder() + "locked/a.bmp");
    } else {
        std::cerr << "running as the superuser: the read-only folder case is left out\n";
    }
    Boxes.Answer = mrYes;
    for (const QString& target : targets) {
        Boxes.Requests.clear();
        // Each failed save still records the chosen name in the save dialog's FileName and shows
        // an error box.
        SaveAs(Form->N36, target);
        EXPECT_EQ(Form->PGSaveDialog1.FileName, target);
        ASSERT_FALSE(Boxes.Requests.empty()) << target.toStdString();
        EXPECT_EQ(Boxes.Requests.back().Caption, "Ошибка");
        EXPECT_EQ(Boxes.Requests.back().Type, mtError);
    }
    // Write permission is restored; without it, the file inside could not be removed afterwards.
    QFile::setPermissions(Folder() + "locked", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Stored("locked/a.bmp"), "old");
    EXPECT_EQ(Stored("a.xyz"), "old");
    EXPECT_EQ(QDir(Folder()).entryList(QDir::Files).size(), 2); // nothing new beside the settings and a.xyz
}

TEST_F(CommandsTest, Print_OnePdfPageAndPageSetupUsesTheSamePrinter) {
    Window(Pattern(40, 20));
    // Printing goes to a PDF file instead of a device, so the page count and the paper size can be
    // read back.
    Form->Printer.setOutputFormat(QPrinter::PdfFormat);
    Form->Printer.setOutputFileName(Folder() + "print.pdf");
    WhenModal<QPrintDialog>([](QPrintDialog& Dialog) { Dialog.accept(); });
    Form->N15->trigger();
    const QByteArray pdf = Stored("print.pdf");
    ASSERT_TRUE(pdf.startsWith("%PDF"));
    // The text after "/Type /Page" must be a newline, a carriage return or a space, so "/Type
    // /Pages" is not counted. Exactly one page object must appear.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "), 1);

    // The page settings go to the printer the print command uses: A5 turned, 20.5 mm on the left.
    const QPageLayout before = Form->Printer.pageLayout();
    WhenModal<TPageSetupForm>([](TPageSetupForm& Dialog) {
        EXPECT_EQ(Dialog.windowTitle(), "Параметры страницы");
        // The papers named in Russian, as the rest of the program speaks.
        QStringList papers;
        for (int i = 0; i < Dialog.ComboBox1->count(); ++i)
            papers << Dialog.ComboBox1->itemText(i);
        EXPECT_EQ(papers.mid(0, 6),
                  QStringList({"A3 (297 × 420 мм)", "A4 (210 × 297 мм)", "A5 (148 × 210 мм)",
                               "B5 (176 × 250 мм)", "Letter (216 × 279 мм)", "Legal (216 × 356 мм)"}));
        Dialog.ComboBox1->setCurrentIndex(Dialog.ComboBox1->findText("A5 (148 × 210 мм)"));
        Dialog.RadioButton2->setChecked(true);
        // Button2 closes the dialog without applying the chosen A5, landscape and 20 mm margin.
        Dialog.SpinEdit1->setValue(20);
        Dialog.Button2->click();
    });
    Form->N29->trigger();
    EXPECT_TRUE(Form->Printer.pageLayout().isEquivalentTo(before)) << "\"Отмена\" keeps the layout";
    WhenModal<TPageSetupForm>([](TPageSetupForm& Dialog) {
        Dialog.ComboBox1->setCurrentIndex(Dialog.ComboBox1->findText("A5 (148 × 210 мм)"));
        Dialog.RadioButton2->setChecked(true);
        // Millimetres typed with a decimal comma.
        Dialog.SpinEdit1->setFocus();
        Dialog.SpinEdit1->selectAll();
        QTest::keyClicks(Dialog.SpinEdit1, "20,5");
        Dialog.Button1->click();
    });
    Form->N29->trigger();
    const QPageLayout layout = Form->Printer.pageLayout();
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A5);
    EXPECT_EQ(layout.orientation(), QPageLayout::Landscape);
    EXPECT_DOUBLE_EQ(layout.margins(QPageLayout::Millimeter).left(), 20.5);
    // Reopening the dialog shows that it reads its fields back from the printer's layout, with the
    // margin displayed using a decimal point.
    WhenModal<TPageSetupForm>([](TPageSetupForm& Dialog) {
        EXPECT_EQ(Dialog.ComboBox1->currentText(), "A5 (148 × 210 мм)")
            << "the dialog opens on the printer's layout";
        EXPECT_TRUE(Dialog.RadioButton2->isChecked());
        EXPECT_DOUBLE_EQ(Dialog.SpinEdit1->value(), 20.5);
        EXPECT_EQ(Dialog.SpinEdit1->text(), "20.5") << "millimetres keep their decimal point";
        Dialog.Button2->click();
    });
    Form->N29->trigger();

    WhenModal<QPrintDialog>([](QPrintDialog& Dialog) { Dialog.accept(); });
    Form->N15->trigger();
    // The MediaBox gives the printed page's width and height in points.
    const QRegularExpressionMatch box = QRegularExpression(R"(/MediaBox \[\s*0 0 ([0-9.]+) ([0-9.]+)\s*\])")
                                            .match(QString::fromLatin1(Stored("print.pdf")));
    ASSERT_TRUE(box.hasMatch());
    // A5 is 148 x 210 mm: turned, 595 x 420 points.
    EXPECT_NEAR(box.captured(1).toDouble(), 595.3, 1);
    EXPECT_NEAR(box.captured(2).toDouble(), 419.5, 1);
}

TEST_F(CommandsTest, Copy_PutsTheSelectionClippedToThePicture) {
    TPictForm* window = Window(Pattern(10, 8));
    // The bounds reach past the 10 × 8 picture's lower edge. Clipped, they cover x 6 to 9 and y 5
    // to 7, so the image is 4 × 3.
    window->PGImage1->SetSelectionBounds(6, 5, 10, 10);
    window->PGImage1->SetSelection(true);
    // A disabled QAction ignores trigger, so without this update Copy would do nothing.
    Form->UpdateMenuItems(); // as the mouse's release does after a selection
    // The clipboard is cleared so that an image left by an earlier test cannot satisfy the checks.
    QApplication::clipboard()->clear();
    Form->N32->trigger();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_TRUE(data && data->hasFormat("image/bmp"));
    QImage image;
    ASSERT_TRUE(image.loadFromData(data->data("image/bmp"), "BMP"));
    ASSERT_EQ(image.size(), QSize(4, 3));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(x, y), qRgb(6 + x, 5 + y, 100));
}

TEST_F(CommandsTest, Help_EachModeAsksItsTopicByMenuAndF1) {
    std::vector<QString> topics;
    // The help handler is swapped for one that records the owner, the folder and the topic. The
    // previous handler is restored before the checks, so a failing check cannot leave this one
    // installed.
    const THelpHandler previous =
        SetHelpHandler([&](QWidget* Owner, const QString& Folder_, const QString& Topic) {
            EXPECT_EQ(Owner, Form.get());
            EXPECT_EQ(Folder_, Folder() + "help/");
            topics.push_back(Topic);
        });
    Form->HelpFolder = Folder() + "help/";
    // Modes 0 and 2 each ask for help twice, once through the menu and once through the shortcut,
    // so each topic appears twice in a row.
    for (int mode : {0, 2}) {
        Form->Mode = mode;
        Form->N60->trigger();
        // The form's first QShortcut, checked below to be F1, is fired by emitting its signal
        // directly.
        Form->findChild<QShortcut*>()->activated();
    }
    // Mode 1 is asked through the menu only, so its topic appears once, at the end.
    Form->Mode = 1;
    Form->N60->trigger();
    SetHelpHandler(previous);
    EXPECT_EQ(topics, (std::vector<QString>{"Prepare_Images", "Prepare_Images", "Special_Mode",
                                            "Special_Mode", "Input_Images"}));
    EXPECT_EQ(Form->findChild<QShortcut*>()->key(), QKeySequence(Qt::Key_F1));
}

TEST_F(CommandsTest, Help_ThePagesShowInOneWindowAndAMissingPageIsNamed) {
    // The help folder under the test folder holds no pages, so the box names the full path it
    // tried.
    ShowHelpPage(Form.get(), Folder() + "help/", "Prepare_Images");
    ASSERT_EQ(Boxes.Requests.size(), 1u);
    EXPECT_EQ(Boxes.Requests[0].Text, "Файл справки \"" + Folder() + "help/Prepare_Images.html\" не найден.");
    EXPECT_EQ(Boxes.Requests[0].Caption, "Ошибка");
    for (const char* topic : {"Prepare_Images", "Input_Images", "Special_Mode"}) {
        ShowHelpPage(Form.get(), LUSIDOR_HELP_FOLDER, topic);
        // Each topic is shown in the same single help window, which gets a new source each time.
        const auto windows = Form->findChildren<THelpWindow*>();
        ASSERT_EQ(windows.size(), 1);
        EXPECT_TRUE(windows[0]->isVisible());
        EXPECT_TRUE(windows[0]->source().path().endsWith(QString(topic) + ".html"));
        // More than 100 characters of text show that the page really loaded, rather than an empty
        // one.
        EXPECT_GT(windows[0]->toPlainText().size(), 100);
        // Inside the client area, clear of the menu bar.
        EXPECT_TRUE(ScreenRect(*Form->centralWidget()).contains(windows[0]->frameGeometry()));
    }
    // The three real pages add no box to the one from the missing page.
    EXPECT_EQ(Boxes.Requests.size(), 1u);
}

namespace {

// The navigator with one picture, an infection and a probe under it.
class TreeTest : public CommandsTest {
protected:
    void SetUp() override {
        CommandsTest::SetUp();
        // The entry form is created and attached to the main form, because selecting a probe fills
        // its fields.
        Entry = std::make_unique<TForm2>(*Form);
        Form->EntryForm = Entry.get();
        // The picture file is written before it is added, so the base can open it; the reload test
        // later overwrites and removes it.
        Pattern(5, 3)->SaveToFile(Image("a.bmp"));
        Pict = Form->Base->FindOrAddPict("a.bmp");
        Infection = Pict->FindOrAddInfection("Грипп");
        Probe = Infection->FindOrAddProbe("P1");
        // The tree is expanded and laid out so that every node has a visible rectangle for the
        // mouse presses.
        Form->TreeView1->expandAll();
        QCoreApplication::processEvents();
    }
    // A press of Button on Node, or on empty space below the nodes for none.
    void Press(QTreeWidgetItem* Node, Qt::MouseButton Button = Qt::RightButton) {
        QWidget* viewport = Form->TreeView1->viewport();
        // With no node given, the press lands 3 pixels above the viewport's bottom edge, which
        // lies below the few nodes these tests create.
        const QPoint place = Node ? Form->TreeView1->visualItemRect(Node).center()
                                  : QPoint(viewport->width() / 2, viewport->height() - 3);
        QTest::mousePress(viewport, Button, {}, place);
        QTest::mouseRelease(viewport, Button, {}, place);
    }
    QStringList ShownItems() {
        // PopupMenu1Popup sets each item's visibility for the current context node; only the
        // visible items are listed.
        Form->PopupMenu1Popup();
        QStringList names;
        for (QAction* item : Form->PopupMenu1->actions())
            if (item->isVisible())
                names << item->objectName();
        return names;
    }
    // Edits Node in place as the user does: the editor, the text, Enter.
    void Rename(QTreeWidgetItem* Node, const QString& Text) {
        // The right-button press selects the node and makes it the context node that Rename acts
        // on.
        Press(Node);
        Form->N35->trigger();
        auto* edit = qobject_cast<QLineEdit*>(Form->TreeView1->itemWidget(Node, 0));
        // An ASSERT inside this helper ends only the helper; the calling test goes on with its
        // checks.
        ASSERT_TRUE(edit) << "no editor for " << Node->text(0).toStdString();
        edit->setText(Text);
        QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents(); // the delegate commits after the editor had the key
    }

    void TearDown() override {
        // The entry form is destroyed first, while the main form that points at it through
        // EntryForm still exists.
        Entry.reset();
        CommandsTest::TearDown();
    }

    std::unique_ptr<TForm2> Entry;
    TPict* Pict = nullptr;
    TInfection* Infection = nullptr;
    TProbe* Probe = nullptr;
};

} // namespace

TEST_F(TreeTest, ContextMenu_ByTheLevelOfThePressedNodeAndRightAligned) {
    // The left and the right button select, with all a selection change does (in the special mode the
    // entry form takes a pressed probe); the middle one only takes the context node.
    Form->Mode = TForm1::SpecialMode;
    const struct {
        QTreeWidgetItem* Node;
        Qt::MouseButton Button;
        QStringList Items;
        QTreeWidgetItem* Selected;
    } cases[] = {{Pict->Node, Qt::RightButton, {"N53", "N54", "N52"}, Pict->Node},
                 {Infection->Node, Qt::LeftButton, {"N52", "N35"}, Infection->Node},
                 {Probe->Node, Qt::MiddleButton, {"N52", "N35", "N55", "N56"}, Infection->Node},
                 {Probe->Node, Qt::RightButton, {"N52", "N35", "N55", "N56"}, Probe->Node},
                 {nullptr, Qt::RightButton, {}, Probe->Node}};
    // The cases run in order on the same tree, so each expected selection carries over from the
    // case before. The middle-button case keeps the infection, and the empty-space case keeps the
    // probe.
    for (const auto& test : cases) {
        // ProbaEdit is cleared so that only this case's press can fill it.
        Entry->ProbaEdit->clear();
        Press(test.Node, test.Button);
        EXPECT_EQ(Form->ContextNode, test.Node);
        EXPECT_EQ(ShownItems(), test.Items);
        EXPECT_EQ(Form->TreeView1->currentItem(), test.Selected);
        EXPECT_EQ(Entry->ProbaEdit->text(),
                  test.Node == Probe->Node && test.Button == Qt::RightButton ? "P1" : "");
    }
    Press(Probe->Node);
    const QPoint pointer(700, 300);
    Form->ShowPopupMenu1(pointer);
    ASSERT_TRUE(Form->PopupMenu1->isVisible());
    // QRect's right edge is inclusive, so right + 1 equal to the pointer's x means the menu ends
    // exactly at the pointer.
    EXPECT_EQ(Form->PopupMenu1->geometry().right() + 1, pointer.x());
    EXPECT_EQ(Form->PopupMenu1->geometry().top(), pointer.y());
    Form->PopupMenu1->hide();
}

TEST_F(TreeTest, Editing_OnlyInfectionsAndProbesAndTheEditorGoesThroughTheModel) {
    // TreeView1Editing answers whether a node may be edited: infections and probes may, the
    // picture may not.
    EXPECT_FALSE(Form->TreeView1Editing(Pict->Node));
    EXPECT_TRUE(Form->TreeView1Editing(Infection->Node));
    EXPECT_TRUE(Form->TreeView1Editing(Probe->Node));
    Press(Pict->Node);
    Form->N35->trigger();
    // Rename on the picture node opens no editor.
    EXPECT_EQ(Form->TreeView1->itemWidget(Pict->Node, 0), nullptr);

    // A sibling named P2 exists, so renaming to it must be refused.
    Infection->FindOrAddProbe("P2");
    const struct {
        QString Text;
        QString Name;
        size_t Warnings;
    } cases[] = {{"  ", "P1", 0}, {" P2 ", "P1", 1}, {" P1 ", "P1", 0}, {" E7 ", "E7", 0}, {"p1", "p1", 0}};
    for (const auto& test : cases) {
        Boxes.Requests.clear();
        Rename(Probe->Node, test.Text);
        EXPECT_EQ(Probe->Name, test.Name) << test.Text.toStdString();
        EXPECT_EQ(Probe->Node->text(0), test.Name);
        ASSERT_EQ(Boxes.Requests.size(), test.Warnings);
        if (test.Warnings) {
            EXPECT_EQ(Boxes.Requests[0].Text, "Такое имя пробы уже есть. Введите другое имя пробы");
            EXPECT_EQ(Boxes.Requests[0].Caption, "Предупреждение");
            EXPECT_EQ(Boxes.Requests[0].Type, mtWarning);
        }
    }
    // A blank infection name is refused without any box.
    Rename(Infection->Node, "   ");
    EXPECT_EQ(Infection->Name, "Грипп");
    EXPECT_EQ(Infection->Node->text(0), "Грипп");
}

TEST_F(TreeTest, InfectionRename_OffersOnlyAnUnlistedNameAndYesListsIt) {
    // "Корь" is added to the list, so it can be chosen without a question.
    Entry->InfectBox->addItem("Корь");
    const struct {
        QString Text;
        TModalResult Answer;
        size_t Questions;
        int Listed;
    } cases[] = {{"Корь", mrYes, 0, 1},
                 {" Ветрянка ", mrNo, 1, 1},
                 {"Ветрянка", mrYes, 1, 2},
                 {"Ветрянка", mrYes, 0, 2}};
    for (const auto& test : cases) {
        Boxes.Requests.clear();
        Boxes.Answer = test.Answer;
        Rename(Infection->Node, test.Text);
        EXPECT_EQ(Infection->Name, test.Text.trimmed());
        EXPECT_EQ(Infection->Node->text(0), Infection->Name);
        ASSERT_EQ(Boxes.Requests.size(), test.Questions) << test.Text.toStdString();
        if (test.Questions) {
            EXPECT_EQ(Boxes.Requests[0].Text, "Такой инфекции нет в списке. Добавить ее в список?");
            EXPECT_EQ(Boxes.Requests[0].Caption, "Вопрос");
        }
        // Listed is 2 exactly when "Ветрянка" is in the list and 1 when it is not.
        EXPECT_EQ(Entry->InfectBox->findText("Ветрянка") >= 0 ? 2 : 1, test.Listed);
    }
}

TEST_F(TreeTest, Change_FillsTheEntryFormThePanelAndTheSelectionButNotWhileAdding) {
    // Special mode shows the entry form, whose fields the probe fills.
    Form->SetMode(TForm1::SpecialMode);
    Probe->SetSupplier("Пост");
    Probe->SetPatient("Иванов");
    Probe->SetNote("прим");
    Probe->SetValue(1005000);
    Probe->SetLuminosity(77);
    Probe->SetReaction("?");
    Probe->SetRect(Rect(1, 1, 4, 3));
    // The order is the probe name, infection, supplier, patient, note, value, and the panel that
    // shows the luminosity.
    const auto fields = [&] {
        return QStringList{
            Entry->ProbaEdit->text(), Entry->InfectBox->currentText(), Entry->PostavBox->currentText(),
            Entry->BolnEdit->text(),  Entry->PrimEdit->text(),         Entry->ValueEdit->text(),
            Form->Panel7->text()};
    };
    // The second column of each properties row, in row order.
    const auto properties = [&] {
        QStringList values;
        for (int row = 0; row < Form->ListView1->topLevelItemCount(); ++row)
            values << Form->ListView1->topLevelItem(row)->text(1);
        return values;
    };
    // Starting from the picture node makes the move to the probe a real change of the current
    // item.
    Form->TreeView1->setCurrentItem(Pict->Node);
    Entry->Adding = true;
    // While the entry form is adding, a probe leaves the entry fields empty and the window
    // unselected, but the properties list is still filled.
    Form->TreeView1->setCurrentItem(Probe->Node);
    EXPECT_EQ(fields(), QStringList({"", "", "", "", "", "", ""}));
    EXPECT_FALSE(Pict->Form->PGImage1->GetSelection());
    // The rows are the patient, luminosity, supplier, note, value and reaction. The value 1005000
    // shows without grouping.
    EXPECT_EQ(properties(), QStringList({"Иванов", "77", "Пост", "прим", "1005000", "?"}));

    Entry->Adding = false;
    // An infection node has none of these properties, so every row is empty.
    Form->TreeView1->setCurrentItem(Infection->Node);
    EXPECT_EQ(properties(), QStringList({"", "", "", "", "", ""}));
    // Out of adding mode, the probe fills the entry fields and the luminosity panel, selects its
    // rectangle on the picture, and activates the picture's window.
    Form->TreeView1->setCurrentItem(Probe->Node);
    EXPECT_EQ(fields(), QStringList({"P1", "Грипп", "Пост", "Иванов", "прим", "1005000", "77"}));
    EXPECT_TRUE(Pict->Form->PGImage1->GetSelection());
    EXPECT_EQ(Pict->Form->PGImage1->GetSelectionRect(), Rect(1, 1, 4, 3));
    EXPECT_EQ(Form->ActiveChild(), Pict->Form.data());
    // A picture's node turns its window's selection off.
    Form->TreeView1->setCurrentItem(Pict->Node);
    EXPECT_FALSE(Pict->Form->PGImage1->GetSelection());
}

TEST_F(TreeTest, Icons_LevelOrStandard) {
    EXPECT_EQ(NodeImageIndex(Pict->Node), 0);
    EXPECT_EQ(NodeImageIndex(Infection->Node), 1);
    // Only the first name, which starts with a Latin capital E, gets index 3. Lower case, the
    // Cyrillic letter of the same shape, and E after a digit all get 2.
    const std::pair<QString, int> names[] = {{"E1", 3}, {"e1", 2}, {"Е1", 2}, {"1E", 2}};
    for (const auto& [name, index] : names) {
        Probe->SetName(name);
        EXPECT_EQ(NodeImageIndex(Probe->Node), index) << name.toStdString();
    }
    // A rename through the tree shows the new kind at once.
    Rename(Probe->Node, "E2");
    EXPECT_EQ(NodeImageIndex(Probe->Node), 3);
    const auto* delegate = qobject_cast<TNavigatorTree*>(Form->TreeView1->itemDelegate());
    ASSERT_TRUE(delegate);
    const auto& icons = delegate->Icons();
    // Every pair of icons is compared at 16 × 16, so no two node kinds look alike.
    for (size_t i = 0; i < icons.size(); ++i)
        for (size_t j = i + 1; j < icons.size(); ++j)
            EXPECT_NE(icons[i].pixmap(16, 16).toImage(), icons[j].pixmap(16, 16).toImage()) << i << " " << j;
}

TEST_F(TreeTest, Delete_AsksOnceCancelKeepsAndTheMenuForgetsTheNode) {
    Pattern(5, 3)->SaveToFile(Image("b.bmp"));
    // A second picture with an infection gives a picture node whose deletion can close a window
    // without touching the one the fixture made.
    TPict* other = Form->Base->FindOrAddPict("b.bmp");
    TInfection* otherInfection = other->FindOrAddInfection("Корь");
    const struct {
        QTreeWidgetItem* Node;
        QString Question;
    } cases[] = {{Probe->Node, "Удалить пробу из базы?"},
                 {Infection->Node, "Удалить инфекцию из базы?"},
                 {other->Node, "Закрыть изображение и удалить его из базы?"}};
    (void)otherInfection;
    for (const auto& test : cases) {
        // Nodes are counted across the whole tree before each case, so both answers are measured
        // against the same total.
        const int nodes = [&] {
            int count = 0;
            for (QTreeWidgetItemIterator it(Form->TreeView1); *it; ++it)
                ++count;
            return count;
        }();
        // One press serves both answers: after Cancel, the context node has to survive for the OK
        // that follows.
        Press(test.Node);
        for (TModalResult answer : {mrCancel, mrOk}) {
            Boxes.Requests.clear();
            Boxes.Answer = answer;
            Form->N52->trigger();
            ASSERT_EQ(Boxes.Requests.size(), 1u);
            EXPECT_EQ(Boxes.Requests[0].Text, test.Question);
            EXPECT_EQ(Boxes.Requests[0].Caption, "Вопрос");
            EXPECT_EQ(Boxes.Requests[0].Buttons, unsigned(mbOK | mbCancel));
            int count = 0;
            for (QTreeWidgetItemIterator it(Form->TreeView1); *it; ++it)
                ++count;
            // Cancel keeps every node. OK removes the node together with its children, so the
            // count drops.
            if (answer == mrCancel)
                EXPECT_EQ(count, nodes);
            else
                EXPECT_LT(count, nodes);
        }
        // The menu opened from the keyboard now shows nothing and deletes nothing.
        EXPECT_EQ(Form->ContextNode, nullptr);
        EXPECT_TRUE(ShownItems().isEmpty());
        Boxes.Requests.clear();
        Form->N52->trigger();
        Form->N53->trigger();
        EXPECT_TRUE(Boxes.Requests.empty());
    }
    // Events are processed so that the closed picture's window is actually gone before the windows
    // are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->Base->Count(), 1);
    // Deleting the infection also removed the probe beneath it, leaving the fixture's picture with
    // no infections.
    EXPECT_EQ(Pict->InfectionCount(), 0);
    ASSERT_EQ(Windows().size(), 1);
    EXPECT_EQ(qobject_cast<TPictForm*>(Windows()[0]->widget()), Pict->Form.data());
}

TEST_F(TreeTest, Reload_ReadsTheFileAgainAndAMissingOneIsAnErrorBox) {
    // With a probe node current, the reload command still reloads that probe's picture.
    Form->TreeView1->setCurrentItem(Probe->Node);
    Pattern(7, 4)->SaveToFile(Image("a.bmp"));
    Form->N25->trigger();
    ASSERT_TRUE(Pict->Form);
    EXPECT_EQ(Shown(Pict->Form).GetWidth(), 7);
    Pict->Form->SubWindow()->close();
    // Closing only schedules deletion. Flushing the deferred deletes destroys the window, after
    // which Pict->Form reads as null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(Pict->Form);
    Press(Pict->Node);
    // The menu's reload on a picture whose window was closed opens a new window with the file as
    // it is now.
    Form->N53->trigger();
    ASSERT_TRUE(Pict->Form);
    EXPECT_EQ(Shown(Pict->Form).GetHeight(), 4);
    EXPECT_TRUE(Boxes.Requests.empty());

    QFile::remove(Image("a.bmp"));
    // With the file gone, the reload shows an error box and leaves the window without a picture.
    Form->N25->trigger();
    ASSERT_EQ(Boxes.Requests.size(), 1u);
    EXPECT_EQ(Boxes.Requests[0].Caption, "Ошибка");
    // The window that could not load holds no picture, and the picture commands leave it alone; Undo
    // brings back the picture it showed before.
    ASSERT_TRUE(Pict->Form);
    Form->MdiArea->setActiveSubWindow(Pict->Form->SubWindow());
    // PictureWindow returns null for a window that holds no picture, which is why the picture
    // commands leave it alone.
    EXPECT_EQ(Form->PictureWindow(), nullptr);
    EXPECT_TRUE(Form->N31->isEnabled());
    // Undo brings back the 7 × 4 picture shown before the failed reload, and then has nothing more
    // to undo.
    Form->N31->trigger();
    ASSERT_EQ(Form->PictureWindow(), Pict->Form);
    EXPECT_EQ(Pixels(Shown(Pict->Form)), Pixels(*Pattern(7, 4)));
    EXPECT_FALSE(Form->N31->isEnabled());
}

// Pictures of the windows for a person to look at: run under a display server with LUSIDOR_SHOTS set to
// the folder that takes them.
TEST_F(TreeTest, Screenshots) {
    const QString shots = qEnvironmentVariable("LUSIDOR_SHOTS");
    // Without the variable, the test is skipped rather than writing files.
    if (shots.isEmpty())
        GTEST_SKIP() << "LUSIDOR_SHOTS names no folder";
    QDir().mkpath(shots);
    // An extra probe and two more pictures give the tree and the window layouts more to show.
    Infection->FindOrAddProbe("E1");
    for (const char* name : {"b.bmp", "c.bmp"}) {
        Pattern(160, 120)->SaveToFile(Image(name));
        Form->Base->FindOrAddPict(name);
    }
    Form->TreeView1->expandAll();
    const std::pair<QAction*, const char*> layouts[] = {
        {Form->N23, "cascade"}, {Form->N27, "side-by-side"}, {Form->N38, "one-above-the-other"}};
    for (const auto& [command, name] : layouts) {
        command->trigger();
        // The short wait lets the new layout paint before it is grabbed.
        QTest::qWait(100);
        Form->grab().save(shots + "/windows-" + name + ".png");
    }
    const std::pair<QTreeWidgetItem*, const char*> levels[] = {
        {Pict->Node, "picture"}, {Infection->Node, "infection"}, {Probe->Node, "probe"}};
    for (const auto& [node, name] : levels) {
        Press(node);
        // The menu is opened at the node's centre in screen coordinates, as a right-click would
        // place it.
        Form->ShowPopupMenu1(
            Form->TreeView1->viewport()->mapToGlobal(Form->TreeView1->visualItemRect(node).center()));
        QTest::qWait(100);
        Form->PopupMenu1->grab().save(shots + "/menu-" + name + ".png");
        Form->PopupMenu1->hide();
    }
    Form->grab().save(shots + "/navigator.png");
    ShowHelpPage(Form.get(), LUSIDOR_HELP_FOLDER, "Special_Mode");
    QTest::qWait(100);
    Form->findChild<THelpWindow*>()->grab().save(shots + "/help.png");
}

namespace {

// The program as a user meets it: the main window, the entry form and the camera window on the simulated
// board, with automatic gain and accumulation on in the settings.
class RoadTest : public CommandsTest {
protected:
    void SetUp() override {
        // MainFormTest's SetUp is called directly, skipping CommandsTest's, because the board has
        // to be installed and the form made from this settings text rather than the default one.
        MainFormTest::SetUp();
        // The simulated board reads time from the test clock, so frame timing follows Clock.Now
        // rather than the wall clock.
        SetBoardPorts(std::make_unique<SimulatedBoard>(0x300, [this] { return Clock.Now; }));
        QDir(Folder()).mkpath("IMAGES");
        // The settings turn on aru and addframe, set the image folder relative to the test folder,
        // and start in mode 0.
        Make("[System]\r\nBasePort=300\r\n[Videocamera]\r\naru=1\r\naddframe=1\r\n[PATH]\r\nImages="
             "IMAGES\\\r\n"
             "[Desktop]\r\nMode=0\r\n");
        Entry = std::make_unique<TForm2>(*Form);
        Form->EntryForm = Entry.get();
        // The camera window is made with the main form as its owner.
        Camera = std::make_unique<TVs_optionsFrame>(Form.get());
        Form->resize(1000, 700);
        Form->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override {
        // The camera and entry windows go first, while the main form they were made with still
        // exists.
        Camera.reset();
        Entry.reset();
        CommandsTest::TearDown();
    }
    std::unique_ptr<TForm2> Entry;
    std::unique_ptr<TVs_optionsFrame> Camera;
};

} // namespace

TEST_F(RoadTest, FromTheCameraThroughTheImageFolderToAProbe) {
    // Camera mode and "Пуск" as the settings have it: an accumulation of a second with the gain control on.
    // On the test clock it starts and ends on a frame's sync, nine timer events and the wait for the next
    // frame apart: 920 ms, at which the large sample shows the stated response's level.
    Form->N13->trigger();
    ASSERT_TRUE(Form->VideoWindow());
    ASSERT_TRUE(Camera->isVisible());
    ASSERT_EQ(CameraSettings.addframe, 1);
    Camera->Button1->click();
    // The reference is the picture shown in the video window after the accumulation finished
    // inside the click.
    const TPixelGraphic& video = *Form->VideoWindow()->PGImage1->GetPixelGraphic();
    const TSceneDisc& large = SceneDiscs[1];
    const uint32_t level = SceneLevel(large.Light, 2, 920);
    // The pixel at the large sample's centre must equal the level computed for 920 ms.
    ASSERT_EQ(video.GetPixelValue(large.Cx, large.Cy), level);

    // "Сохранить как..." is the one save command of camera mode; the grey frame reads back byte for byte.
    EXPECT_FALSE(Form->N3->isEnabled());
    ASSERT_TRUE(Form->N36->isEnabled());
    SaveAs(Form->N36, Image("frame.pgm"));
    QImage saved(Image("frame.pgm"));
    ASSERT_EQ(saved.size(), QSize(VideoWidth, VideoHeight));
    ASSERT_TRUE(saved.isGrayscale());
    int differences = 0;
    for (int y = 0; y < VideoHeight; ++y)
        for (int x = 0; x < VideoWidth; ++x)
            differences += uint32_t(qGray(saved.pixel(x, y))) != video.GetPixelValue(x, y);
    EXPECT_EQ(differences, 0);

    // Measurement mode, the frame opened from the image folder through the open dialog.
    Form->N6->trigger();
    // Switching to measurement mode closes the video window.
    EXPECT_FALSE(Form->VideoWindow());
    WhenModal<QFileDialog>([](QFileDialog& Dialog) {
        // Only the bare name is typed, so the open dialog must already start in the image folder.
        Dialog.findChild<QLineEdit*>("fileNameEdit")->setText("frame.pgm");
        static_cast<QDialog&>(Dialog).accept();
    });
    Form->N2->trigger();
    ASSERT_EQ(Form->Base->Count(), 1);
    TPict* pict = Form->Base->Items(0);
    ASSERT_TRUE(pict->Form);
    // Opening a picture in measurement mode shows the entry form.
    EXPECT_TRUE(Entry->isVisible());

    // A click at the middle of the large sample sums all its pixels.
    QWidget* box = pict->Form->PGImage1->GetPicBox();
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(large.Cx, large.Cy));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(large.Cx, large.Cy));
    // The sum equals the sample's pixel count times the level, which holds because every pixel of
    // the large sample carries that same level.
    const QString sum = QString::number(large.Pixels * level);
    EXPECT_EQ(Entry->ValueEdit->text(), sum);

    Entry->ProbaEdit->setText("П1");
    Entry->InfectBox->setEditText("Грипп");
    Entry->BolnEdit->setText("Петров");
    // Adding the probe builds its infection and probe nodes under the picture and selects the new
    // probe.
    Entry->Button1->click();
    ASSERT_EQ(pict->InfectionCount(), 1);
    ASSERT_EQ(pict->InfectionsAt(0)->ProbeCount(), 1);
    TProbe* probe = pict->InfectionsAt(0)->ProbesAt(0);
    EXPECT_EQ(Form->TreeView1->currentItem(), probe->Node);
    EXPECT_EQ(probe->Node->text(0), "П1");
    EXPECT_EQ(probe->Node->parent()->text(0), "Грипп");
    EXPECT_EQ(Form->ListView1->topLevelItem(0)->text(1), "Петров");
    // The properties rows follow the order checked earlier: row 0 is the patient and row 4 the
    // value.
    EXPECT_EQ(Form->ListView1->topLevelItem(4)->text(1), sum);

    // Back to image processing, then "Выход" ends the program's loop.
    Form->N14->trigger();
    EXPECT_EQ(Form->Mode, TForm1::ImageProcessingMode);
    EXPECT_FALSE(Entry->isVisible());
    // InLoop returns the exit code of the loop that the exit command ends; 0 is a normal exit.
    EXPECT_EQ(InLoop([this] { Form->N5->trigger(); }), 0);
}

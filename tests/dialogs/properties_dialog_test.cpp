// The properties dialog: its layout and texts, what it shows of a file, and
// the dialog opened from the frame list's Properties command for the entry
// under the mouse, closed by Ok, by its close button and by Escape.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>

#include <functional>
#include <memory>

#include "app/main_window_fixture.h"
#include "app/widgets/tabbed_list_box.h"
#include "app/widgets/thumb_view.h"
#include "chrome/bitmap_button.h"
#include "dialogs/properties_dialog.h"
#include "dialogs/property_lines.h"
#include "i18n/language.h"
#include "qstring_printer.h"
#include "sample_files.h"

namespace loopsmith {
namespace {

// The label may hold zero-width spaces in its text; shownText strips them so the path can be
// compared as written.
const QString kZeroWidthSpace(QChar(0x200B));

QString shownText(const QLabel& label) { return QString(label.text()).remove(kZeroWidthSpace); }

class PropertiesDialogTest : public testing::Test {
protected:
    // The first language file is loaded so Msg keys resolve to real texts. TearDown clears the app
    // path so later tests do not inherit it.
    void SetUp() override {
        SetAppPath(QStringLiteral(LOOPSMITH_APP_DIR));
        LoadMessageTable(AppPath() + LanguageFileName(1));
    }
    void TearDown() override { SetAppPath(QString()); }
};

TEST_F(PropertiesDialogTest, LayoutAndTextsFromTheLanguageFile) {
    TFrmPro dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("FrmPro"));
    EXPECT_EQ(dialog.size(), QSize(362, 466));
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    struct Case {
        QWidget* widget;
        QRect bounds;
    } const cases[] = {
        {dialog.ImageBk, QRect(0, 0, 362, 466)},      {dialog.ImageIcon, QRect(14, 52, 32, 32)},
        {dialog.LabelFName, QRect(54, 54, 295, 29)},  {dialog.LabelMove, QRect(0, 0, 362, 32)},
        {dialog.ListBoxGeneral, QRect(12, 92, 337, 327)}, {dialog.BtnOk, QRect(270, 432, 79, 23)},
        {dialog.BtnSysClose, QRect(299, 1, 47, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        EXPECT_EQ(c.widget->geometry(), c.bounds);
    }
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Properties"));
    EXPECT_EQ(dialog.LabelMove->text(), QStringLiteral("   ") + Msg("MS_Caption_1"));
    EXPECT_FALSE(Msg("MS_Caption_1").isEmpty());
    EXPECT_TRUE(dialog.LabelMove->font().bold());
    EXPECT_EQ(dialog.LabelMove->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(dialog.BtnOk->text(), QStringLiteral("&Ok"));
    EXPECT_TRUE(dialog.BtnOk->isDefault());
    EXPECT_EQ(dialog.BtnSysClose->toolTip(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog.BtnSysClose->HasPictures());
    EXPECT_FALSE(dialog.ImageBk->pixmap().isNull());
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The dialog must be centred on the primary screen's free area, within 2 pixels counted
    // horizontally plus vertically.
    EXPECT_LE((dialog.geometry().center() - screen.center()).manhattanLength(), 2);
}

TEST_F(PropertiesDialogTest, FillsTheIconAndTheLinesOfTheFramesFile) {
    const auto gif = test::TempDir() / "fill.gif";
    dialogtest::WriteGif(gif, 30, 20, {3, 7});
    // Reading a file whose access time is not after its change moves the
    // access time on; one set ahead stays, so both listings see the same.
    const timespec times[2] = {{std::time(nullptr) + 3600, 0}, {0, UTIME_OMIT}};
    // The access time is set an hour ahead and the modification time is left alone; the call must
    // succeed.
    ASSERT_EQ(utimensat(AT_FDCWD, gif.c_str(), times, 0), 0);
    const QString path = QString::fromStdString(gif.string());
    TFrmPro dialog;
    // Frame 1 is the second frame, whose delay of 7 hundredths of a second shows as 70msec.
    dialog.SetFrameIndex(1);
    dialog.FillPropertyList(path);
    EXPECT_FALSE(dialog.ImageIcon->pixmap().isNull());
    // The list must equal PropertyLines for the same path, frame and locale.
    EXPECT_EQ(dialog.ListBoxGeneral->Items(), PropertyLines(path, 1, QLocale()));
    EXPECT_TRUE(dialog.ListBoxGeneral->Items().contains(PropertyLine(Msg("MS_Pro_20"), QStringLiteral("70msec"))));
}

TEST_F(PropertiesDialogTest, PathWrapsAtItsSeparatorsAndLosesItsMiddleOnlyWhenTwoLinesCannotHoldIt) {
    TFrmPro dialog;
    const QString shortPath = QStringLiteral("/home/ann/pictures/cat.gif");
    dialog.SetFileName(shortPath);
    EXPECT_EQ(shownText(*dialog.LabelFName), shortPath);
    EXPECT_EQ(dialog.LabelFName->toolTip(), shortPath);

    QString longPath;
    // Twelve folders make a path too long for two lines at the label's width.
    for (int i = 0; i < 12; ++i) longPath += QStringLiteral("/folder_number_%1").arg(i);
    longPath += QStringLiteral("/the_picture_itself.gif");
    dialog.SetFileName(longPath);
    const QString shown = shownText(*dialog.LabelFName);
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/folder_number_0/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("the_picture_itself.gif"))) << shown.toStdString();
    // The middle is replaced by an ellipsis, while the first folder and the file name stay and the
    // tooltip keeps the full path.
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_EQ(dialog.LabelFName->toolTip(), longPath);
    // Wrapping the shown text at the label's width must fit inside the label.
    const QRect needed = dialog.LabelFName->fontMetrics().boundingRect(
        QRect(QPoint(0, 0), QSize(dialog.LabelFName->width(), 1000)), Qt::TextWordWrap, dialog.LabelFName->text());
    EXPECT_LE(needed.width(), dialog.LabelFName->width());
    EXPECT_LE(needed.height(), dialog.LabelFName->height());
}

// The frame list's Properties command, driven with the mouse.
class PropertiesCommandTest : public apptest::MainWindowTest {
protected:
    // What the dialog showed when it came up, and how it ended.
    struct Seen {
        bool opened = false;
        int32_t frameIndex = -1;
        QString path;
        QStringList lines;
        // -1 means the dialog has not finished.
        int result = -1;
    };

    // Once the dialog is up, notes what it shows and closes it with `close`.
    void whenShown(std::function<void(TFrmPro&)> close) {
        // The dialog runs modally, so only a timer firing inside its event loop can inspect and
        // close it; it polls every 10 ms.
        m_watch = std::make_unique<QTimer>();
        QObject::connect(m_watch.get(), &QTimer::timeout, [this, close] {
            auto* dialog = qobject_cast<TFrmPro*>(QApplication::activeModalWidget());
            // Keeps polling until a visible properties dialog is the active modal widget.
            if (!dialog || !dialog->isVisible()) return;
            // Stops first, so one dialog is recorded and closed only once.
            m_watch->stop();
            seen = {true, dialog->FrameIndex(), dialog->LabelFName->toolTip(), dialog->ListBoxGeneral->Items(), -1};
            // The result is stored only when the dialog ends, which turns seen.result away from
            // -1.
            QObject::connect(dialog, &QDialog::finished, [this](int result) { seen.result = result; });
            close(*dialog);
        });
        m_watch->start(10);
    }

    // Right-press on the entry's thumbnail, then a click on Properties.
    void propertiesOf(int entry) {
        TThumbView& view = *window->ThumbView;
        // The cell's strip coordinates minus the scroll offsets give a viewport point 60 by 40
        // inside the thumbnail.
        const QPoint cell(window->Strip().CellOriginX(entry) - view.HorizontalScrollPosition() + 60,
                          window->Strip().CellOriginY(entry) - view.VerticalScrollPosition() + 40);
        QTest::mousePress(view.viewport(), Qt::RightButton, Qt::NoModifier, cell);
        QTest::mouseRelease(view.viewport(), Qt::RightButton, Qt::NoModifier, cell);
        QMenu& menu = *window->PopupMenu1;
        // The popup must show within 2 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 2000));
        QTest::mouseClick(&menu, Qt::LeftButton, Qt::NoModifier, menu.actionGeometry(window->PM_Properties).center());
    }

    Seen seen;
    std::unique_ptr<QTimer> m_watch;
};

TEST_F(PropertiesCommandTest, OpensForTheEntryUnderTheMouseAndClosesByOkCloseButtonOrEscape) {
    const auto gif = m_dir / "two.gif";
    dialogtest::WriteGif(gif, 30, 20, {3, 7});
    open();
    addFiles({apptest::qpath(gif)});
    ASSERT_EQ(window->Strip().ImageCount(), 2);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    struct Case {
        const char* name;
        std::function<void(TFrmPro&)> close;
        int result;
    } const cases[] = {
        {"Ok", [](TFrmPro& d) { QTest::mouseClick(d.BtnOk, Qt::LeftButton); }, QDialog::Accepted},
        {"CloseButton", [](TFrmPro& d) { QTest::mouseClick(d.BtnSysClose, Qt::LeftButton); }, QDialog::Rejected},
        {"Escape", [](TFrmPro& d) { QTest::keyClick(&d, Qt::Key_Escape); }, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case, and the watch is armed before the click because the click can open the
        // modal dialog.
        seen = {};
        whenShown(c.close);
        propertiesOf(1);
        // The file is read on a worker; the dialog comes once it is read.
        ASSERT_TRUE(QTest::qWaitFor([&] { return seen.result != -1; }, 10000));
        ASSERT_TRUE(seen.opened);
        EXPECT_EQ(seen.result, c.result);
        EXPECT_EQ(seen.frameIndex, 1);
        EXPECT_EQ(seen.path, apptest::qpath(gif));
        EXPECT_TRUE(seen.lines.contains(PropertyLine(Msg("MS_Pro_19"), QStringLiteral("1"))));
        EXPECT_TRUE(seen.lines.contains(PropertyLine(Msg("MS_Pro_20"), QStringLiteral("70msec"))));
        // After closing, no modal widget may remain for the next case.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace loopsmith

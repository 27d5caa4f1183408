/*
 * The main window of the program: it builds every control at fixed pixel places on a frameless,
 * fixed-size window, paints and loads its skin, wires controls, menus and shortcuts to their
 * handlers, and loads the options at start and saves them once at the end. The constructor's order
 * matters: controls exist before handlers are connected, handlers before options are applied, and
 * the language switch comes last, because it rewrites texts and then lays the auto-sized labels
 * out again. State shared across handlers is the busy kind, the play button's Tag (non-zero while
 * playing) and the strip; updateActions reads them all to set which controls are enabled. The
 * destructor releases the jobs before the frame entries they feed.
 */
#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QUndoStack>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include "app/jobs/add_job.h"
#include "app/jobs/export_job.h"
#include "app/jobs/preview_job.h"
#include "app/jobs/read_job.h"
#include "app/jobs/render_job.h"
#include "app/message_box.h"
#include "app/widgets/combo_box.h"
#include "app/widgets/image_view_widget.h"
#include "app/widgets/playback_view.h"
#include "app/widgets/progress_panel.h"
#include "app/widgets/radio_group.h"
#include "app/widgets/spin_edit.h"
#include "app/widgets/thumb_view.h"
#include "app/widgets/veil.h"
#include "chrome/bitmap_button.h"
#include "chrome/shadow_window.h"
#include "chrome/window_frame.h"
#include "gif/gif_blocks.h"
#include "i18n/language.h"
#include "i18n/qt_texts.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

// Replaces the placeholder text createHeader gives LabelVersion, once the constructor has built
// the controls.
const QString kVersion = QStringLiteral("1.0.2.0");
// Used both as Label13's tooltip and as the page opened when Label13 or LabelVersion gets a
// left-button release.
const QString kWebPage = QStringLiteral("https://loopsmith.example.org/");
// The x that LabelLanguage's right edge keeps: after each resize the label moves to this minus its
// width, so a longer text grows leftward. A width of 80 puts it at x 609.
constexpr int kLanguageLabelRight = 689;
// The quality and loop rows take the place below the lower separator, their
// labels in line with the alpha check box and their fields in one column
// after the longer label; the save label goes under its button, in the
// band along the window's bottom edge that also shows what a save wrote.
constexpr int kQualityLeft = 540;
// The y of the quality list; its label is centred on it by placeAutoSizedLabels.
constexpr int kQualityTop = 441;
// The y of the loop field, laid out the same way as the quality row.
constexpr int kLoopTop = 465;
// The width shared by the quality list and the loop field.
constexpr int kQualityListWidth = 80;
// Shared by the save label and the status label, which sit on one line in the bottom band.
constexpr int kSaveLabelTop = 488;
// The least gap kept between the save label's right edge and the window's right edge.
constexpr int kBottomBandInset = 8;
// The status label starts here and runs up to kStatusGap short of the save label.
constexpr int kStatusLeft = 12;
constexpr int kStatusGap = 12;
// The most snapshots the preview image's processor keeps.
constexpr int kPreviewSnapshots = 4;

// Sets the object name and hands back the same pointer, so a widget can be created and named in
// one expression.
template <class W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The gap between a label's right edge and the left edge of the field it stands before.
constexpr int kSpinLabelGap = 4;

// Places the label's top-left corner at `at` and sizes it to the text it has now; texts that
// change later are sized again by placeAutoSizedLabels.
QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, QPoint at) {
    auto* label = named(new QLabel(text, parent), name);
    label->move(at);
    label->adjustSize();
    return label;
}

void setBold(QWidget* widget) {
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// Only WindowText changes; it is used on the header labels that stand over the painted background.
void setWhiteText(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    widget->setPalette(palette);
}

// The action is owned by `owner` but not added to any menu or widget; each caller does that.
QAction* makeAction(QWidget* owner, const char* name, const QString& text) {
    auto* action = named(new QAction(text, owner), name);
    return action;
}

}  // namespace

// Frameless: the window's frame, shape and shadow come from the skin calls below.
TFrmLoopsmith::TFrmLoopsmith(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmLoopsmith"));
    // Every geometry that follows is an absolute pixel position inside this fixed size.
    setFixedSize(kWidth, kHeight);
    setFont(WindowFont());

    // The settings' first values are set while no handler is connected yet, so whatever signals
    // they emit reach nothing.
    createControls();
    installDefaultDialogs();
    // Sized to the text again, because the version text differs from the placeholder.
    LabelVersion->setText(kVersion);
    LabelVersion->adjustSize();

    // The background is painted for the whole window; PaintMainSkin adds any missing skin piece to
    // m_skinReport, which is reported once, when the window is first shown.
    QImage background(kWidth, kHeight, QImage::Format_RGB32);
    PaintMainSkin(background, kWidth, kHeight, m_skinReport);
    ImageBk->setPixmap(QPixmap::fromImage(background));
    // The window shape is applied before the button skins are loaded.
    ApplyWindowShape(*this);
    loadMainSkins();
    AttachWindowShadow(this);

    // The strip: one row of 120 x 120 cells; the window draws captions and marks.
    m_multiIO.AttachMView(&m_strip);
    // Passes every argument on, the rectangle by reference, so the handler can change the
    // rectangle the cell's image is drawn into.
    ThumbView->OnBeforeImageDraw = [this](QPainter& p, int i, int l, int t, QRect& r) {
        ThumbViewBeforeImageDrawEx(p, i, l, t, r);
    };
    ThumbView->SetShowHint(true);

    // Made before blankPreview, which works on this same preview image.
    m_previewImage.Proc().SetSnapshotLimit(kPreviewSnapshots);
    m_previewImage.SetBackground(MakeRGB(255, 255, 255));
    m_workView.SetBackground(MakeRGB(255, 255, 255));
    blankPreview();

    connectHandlers();
    // Read after connectHandlers, so the values applyOptions sets go through the connected
    // handlers.
    const TOptions options = ReadOptions(OptionsFilePath());
    applyOptions(options);
    // A stored 0 means no language was chosen; the locale decides then, and if that yields 0 too,
    // number 1 is used, which is the first language item built in createMenus.
    int language = options.Language;
    if (language == 0) language = DefaultLanguageFromLocale();
    SwitchLanguage(language == 0 ? 1 : language);

    // Centred in the primary screen's available area; with no primary screen the window stays
    // where it was put.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // Called last, so the enabled states match the loaded options and the empty list.
    updateActions();
}

TFrmLoopsmith::~TFrmLoopsmith() {
    // Jobs first: their workers must be gone before the list they feed.
    m_addJob.reset();
    // Each reset destroys a job whose destructor cancels its worker and waits for it.
    m_renderJob.reset();
    m_exportJob.reset();
    m_sizeJob.reset();
    m_propertiesJob.reset();
    // Clearing the undo history as a child would tell a window half gone.
    if (m_undo) m_undo->disconnect(this);
    // Does nothing if closeEvent already saved; otherwise a failure can only be logged, since no
    // message box can stand over a window being destroyed.
    saveOptions(/*canTell=*/false);
    // The strip view observes m_strip, which is gone before QWidget's own
    // destructor deletes the children.
    delete ThumbView;
    // Comes after ThumbView is deleted, so the entries are freed only once nothing that draws the
    // strip remains.
    FreeFrameEntries();
}

// --- Building ---

void TFrmLoopsmith::createControls() {
    // Created first, so that as the oldest child it lies below every later sibling.
    ImageBk = named(new QLabel(this), "ImageBk");
    ImageBk->setGeometry(0, 0, kWidth, kHeight);
    createHeader();
    createFrameList();
    createPreviewArea();
    createSettings();
    // Created after the list, preview and settings, so when it is shown it stands above them; it
    // stays hidden until work shows it.
    PanelState = named(new TProgressPanel(this), "PanelState");
    PanelState->move(256, 239);
    PanelState->hide();
    // createEditActions makes the undo, redo and edit actions that the insertions below put into
    // PopupMenu1.
    createMenus();
    createEditActions();
    // Before Get Size and Properties, which stay the menu's last items.
    PopupMenu1->insertActions(PM_GetSize, {PM_Undo, PM_Redo});
    PopupMenu1->insertSeparator(PM_GetSize);
    PopupMenu1->insertActions(PM_GetSize, {PM_Reverse, PM_YoYo, PM_Duplicate, PM_Speed, PM_Dedup, PM_TrimIdle});
    PopupMenu1->insertSeparator(PM_GetSize);
    // Comes after createFrameList because ActToggleChecks is added to ThumbView.
    createKeyboardCommands();
}

void TFrmLoopsmith::createHeader() {
    // Created before the other header labels and buttons, so they sit above this full-width band
    // and take their own clicks.
    LabelMove = named(new QLabel(this), "LabelMove");
    LabelMove->setGeometry(0, 0, kWidth, 112);
    InstallMoveBand(*LabelMove);
    Label13 = named(new QLabel(this), "Label13");
    Label13->setGeometry(0, 0, 209, 113);
    Label13->setToolTip(kWebPage);
    // A placeholder: the constructor replaces it with kVersion.
    LabelVersion = makeLabel(this, "LabelVersion", QStringLiteral("1.0.1.0"), QPoint(32, 90));
    LabelLanguage = makeLabel(this, "LabelLanguage", QStringLiteral(">> Language"), QPoint(0, 6));
    setBold(LabelLanguage);
    for (QLabel* label : {LabelVersion, LabelLanguage}) setWhiteText(label);
    // The window's eventFilter turns a left-button release on any of these three labels into its
    // command.
    for (QLabel* label : {Label13, LabelVersion, LabelLanguage}) {
        label->setCursor(Qt::PointingHandCursor);
        label->installEventFilter(this);
    }
    BtnSysMinSize = named(new TBmpButton(this), "BtnSysMinSize");
    BtnSysMinSize->setGeometry(694, 1, 33, 20);
    BtnSysMinSize->SetGlyph(TBmpButton::TGlyph::Minimize);
    BtnSysMinSize->setToolTip(QStringLiteral("Minimize"));
    BtnSysClose = named(new TBmpButton(this), "BtnSysClose");
    BtnSysClose->setGeometry(727, 1, 47, 20);
    BtnSysClose->SetGlyph(TBmpButton::TGlyph::Close);
    BtnSysClose->setToolTip(QStringLiteral("Close"));
    BtnAddImages = named(new TBmpButton(this), "BtnAddImages");
    BtnAddImages->setGeometry(246, 28, 100, 82);
    BtnAddImages->setText(QStringLiteral("Add image files"));
    BtnDelImages = named(new TBmpButton(this), "BtnDelImages");
    BtnDelImages->setGeometry(352, 28, 100, 82);
    BtnDelImages->setText(QStringLiteral("Remove images"));
    // Clicking these buttons leaves keyboard focus where it was.
    for (TBmpButton* button : {BtnSysMinSize, BtnSysClose, BtnAddImages, BtnDelImages})
        button->setFocusPolicy(Qt::NoFocus);
}

void TFrmLoopsmith::createFrameList() {
    // Holds the strip; ThumbView fills it, and the veil over it is shown only while playing or
    // rendering.
    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setGeometry(10, 119, 762, 153);
    Panel1->setFrameShape(QFrame::NoFrame);
    Panel1->setAutoFillBackground(true);
    ThumbView = named(new TThumbView(m_strip, Panel1), "ThumbView");
    ThumbView->setGeometry(Panel1->rect());
    ImageDis = named(new TVeil(Panel1), "ImageDis");
    // Its timeout goes to TimerScrTimer; it is not started here.
    TimerScr = named(new QTimer(this), "TimerScr");
    TimerScr->setInterval(200);
}

void TFrmLoopsmith::createPreviewArea() {
    Panel2 = named(new QFrame(this), "Panel2");
    Panel2->setGeometry(10, 278, 517, 204);
    Panel2->setFrameShape(QFrame::NoFrame);
    CheckBoxShowPrev = named(new QCheckBox(QStringLiteral("Show preview"), Panel2), "CheckBoxShowPrev");
    CheckBoxShowPrev->setGeometry(7, 8, 95, 20);
    // Preview is on until options or the user turn it off.
    CheckBoxShowPrev->setChecked(true);
    BtnPlay = named(new TBmpButton(Panel2), "BtnPlay");
    BtnPlay->setGeometry(7, 119, 90, 82);
    BtnPlay->setText(QStringLiteral("Play animation"));
    BtnPlay->setFocusPolicy(Qt::NoFocus);
    PanelBk = named(new QFrame(Panel2), "PanelBk");
    // Right-aligned inside Panel2: 517 - 411 puts it at x 106.
    PanelBk->setGeometry(Panel2->width() - 411, 1, 411, 202);
    PanelBk->setAutoFillBackground(true);
    QPalette white = PanelBk->palette();
    white.setColor(QPalette::Window, Qt::white);
    PanelBk->setPalette(white);
    PreviewView = named(new TImageViewWidget(PanelBk), "PreviewView");
    PreviewView->setGeometry(PanelBk->rect());
    // Shares PanelBk with PreviewView and stays hidden until playback shows it.
    DemoView = named(new TPlaybackView(PanelBk), "DemoView");
    DemoView->hide();
}

void TFrmLoopsmith::createSettings() {
    LabelOption = makeLabel(this, "LabelOption", QStringLiteral("Options"), QPoint(536, 282));
    setBold(LabelOption);
    LabelWidth = makeLabel(this, "LabelWidth", QStringLiteral("Width"), QPoint(580, 310));
    SpinEditWidth = named(new TSpinEdit(this), "SpinEditWidth");
    SpinEditWidth->setGeometry(614, 306, 67, 21);
    LabelHeight = makeLabel(this, "LabelHeight", QStringLiteral("Height"), QPoint(577, 334));
    SpinEditHeight = named(new TSpinEdit(this), "SpinEditHeight");
    SpinEditHeight->setGeometry(614, 330, 67, 21);
    for (TSpinEdit* spin : {SpinEditWidth, SpinEditHeight}) {
        // Both sides run from 1 to kMaxOutputSide; 100 holds only until applyOptions sets the
        // stored size.
        spin->setRange(1, kMaxOutputSide);
        spin->setValue(100);
    }
    ImageLock = named(new QLabel(this), "ImageLock");
    ImageLock->move(681, 316);
    CheckBoxLockS = named(new QCheckBox(QStringLiteral("Lock scale"), this), "CheckBoxLockS");
    CheckBoxLockS->setGeometry(690, 320, 81, 39);
    LabelDelayTime = makeLabel(this, "LabelDelayTime", QStringLiteral("Delay time"), QPoint(526, 353));
    SpinEditDelayTime = named(new TSpinEdit(this), "SpinEditDelayTime");
    SpinEditDelayTime->setGeometry(614, 358, 67, 21);
    // Milliseconds from 10 up, in steps of 10, with 150 until the options are applied.
    SpinEditDelayTime->setRange(10, 1000000);
    SpinEditDelayTime->setSingleStep(10);
    SpinEditDelayTime->setValue(150);
    LabelSec = makeLabel(this, "LabelSec", QStringLiteral("msec"), QPoint(686, 362));
    RadioGroupSize = named(new TRadioGroup(this, 4), "RadioGroupSize");
    RadioGroupSize->setGeometry(532, 383, 239, 24);
    RadioGroupSize->setItems({QStringLiteral("Stretch"), QStringLiteral("Fit"), QStringLiteral("Cut")});
    // Index 0 is the first item, Stretch, until applyOptions sets the stored one.
    RadioGroupSize->SetItemIndex(0);
    CheckBoxRemveAC = named(new QCheckBox(QStringLiteral("Remove alpha channel"), this), "CheckBoxRemveAC");
    CheckBoxRemveAC->setGeometry(540, 409, 145, 20);
    // Placed at the origin for now; placeAutoSizedLabels puts it beside its field.
    LabelQuality = makeLabel(this, "LabelQuality", QStringLiteral("Quality"), QPoint(0, 0));
    ComboBoxQuality = named(new TComboBox(this), "ComboBoxQuality");
    ComboBoxQuality->setGeometry(0, kQualityTop, kQualityListWidth, 21);
    ComboBoxQuality->setItems({QStringLiteral("Standard"), QStringLiteral("High"), QStringLiteral("Small")});
    LabelLoop = makeLabel(this, "LabelLoop", QStringLiteral("Loop"), QPoint(0, 0));
    SpinEditLoop = named(new TSpinEdit(this), "SpinEditLoop");
    SpinEditLoop->setGeometry(0, kLoopTop, kQualityListWidth, 21);
    // 0 is the lowest value; SwitchLanguage gives it a special text in the chosen language.
    SpinEditLoop->setRange(0, kMaxLoopPlays);
    SpinEditLoop->setValue(0);
    // The x is a placeholder; placeAutoSizedLabels centres the label under BtnSave.
    LabelBtnSave = makeLabel(this, "LabelBtnSave", QStringLiteral("Save as"), QPoint(0, kSaveLabelTop));
    setBold(LabelBtnSave);
    BtnSave = named(new TBmpButton(this), "BtnSave");
    BtnSave->setGeometry(683, 401, 90, 85);
    BtnSave->setFocusPolicy(Qt::NoFocus);
    // Where a wider face stands in for Tahoma the caption reaches the button.
    CheckBoxRemveAC->raise();
    // Two sunken lines, one below the Options heading and one above the quality and loop rows.
    Separator1 = named(new QFrame(this), "Separator1");
    Separator1->setGeometry(535, 297, 237, 2);
    Separator2 = named(new QFrame(this), "Separator2");
    Separator2->setGeometry(535, 434, 237, 2);
    for (QFrame* separator : {Separator1, Separator2}) {
        separator->setFrameShape(QFrame::HLine);
        separator->setFrameShadow(QFrame::Sunken);
        // The lower line runs behind the save button.
        separator->stackUnder(LabelOption);
    }
    // Plain text, so nothing the status shows is read as rich text.
    LabelStatus = makeLabel(this, "LabelStatus", QString(), QPoint(kStatusLeft, kSaveLabelTop));
    LabelStatus->setTextFormat(Qt::PlainText);
    QPalette grey = LabelStatus->palette();
    grey.setColor(QPalette::WindowText, QColor(64, 64, 64));
    LabelStatus->setPalette(grey);
    // Lays out the labels with the starting texts; SwitchLanguage does it again for each language.
    placeAutoSizedLabels();
}

void TFrmLoopsmith::createMenus() {
    // The strip's full context menu; createControls later inserts the undo and edit commands
    // before Get Size.
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    PM_CheckAll = makeAction(this, "PM_CheckAll", QStringLiteral("Check all images"));
    PM_CheckSel = makeAction(this, "PM_CheckSel", QStringLiteral("Check selected images"));
    PM_UncheckAll = makeAction(this, "PM_UncheckAll", QStringLiteral("Uncheck all images"));
    PM_UncheckSel = makeAction(this, "PM_UncheckSel", QStringLiteral("Uncheck selected images"));
    PM_RemoveChecked = makeAction(this, "PM_RemoveChecked", QStringLiteral("Remove checked images"));
    PM_RemoveUnchecked = makeAction(this, "PM_RemoveUnchecked", QStringLiteral("Remove unchecked images"));
    PM_RemoveAll = makeAction(this, "PM_RemoveAll", QStringLiteral("Remove all images"));
    PM_GetSize = makeAction(this, "PM_GetSize", QStringLiteral("Get Size and Delay time"));
    PM_Properties = makeAction(this, "PM_Properties", QStringLiteral("Properties"));
    PopupMenu1->addActions({PM_CheckAll, PM_CheckSel, PM_UncheckAll, PM_UncheckSel});
    PopupMenu1->addSeparator();
    PopupMenu1->addActions({PM_RemoveChecked, PM_RemoveUnchecked, PM_RemoveAll});
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(PM_GetSize);
    PopupMenu1->addSeparator();
    PopupMenu1->addAction(PM_Properties);

    // A second menu with only the remove commands; connectHandlers gives each the same handler as
    // its twin in PopupMenu1, and the texts are copied from those twins here.
    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    PM_RemoveChecked2 = makeAction(this, "PM_RemoveChecked2", PM_RemoveChecked->text());
    PM_RemoveUnchecked2 = makeAction(this, "PM_RemoveUnchecked2", PM_RemoveUnchecked->text());
    PM_RemoveAll2 = makeAction(this, "PM_RemoveAll2", PM_RemoveAll->text());
    PopupMenu2->addActions({PM_RemoveChecked2, PM_RemoveUnchecked2, PM_RemoveAll2});

    PopupMenuView = named(new QMenu(this), "PopupMenuView");
    // The two arrays run in parallel: language number n uses index n - 1 in each.
    static constexpr const char* kLanguageItems[] = {"PM_English", "PM_Spanish", "PM_German", "PM_Italian",
                                                     "PM_French",  "PM_Chinese", "PM_Japanese"};
    static constexpr const char* kLanguageNames[] = {"English", "Spanish", "German",  "Italian",
                                                     "French",  "Chinese", "Japanese"};
    // An exclusive group, so checking one language item unchecks the one checked before.
    auto* group = new QActionGroup(PopupMenuView);
    for (int number = 1; number <= 7; ++number) {
        QAction* item = makeAction(this, kLanguageItems[number - 1], QString::fromLatin1(kLanguageNames[number - 1]));
        item->setCheckable(true);
        // The language number, 1 to 7, which the triggered handler and SwitchLanguage compare with
        // LanguageNumber.
        item->setData(number);
        group->addAction(item);
        PopupMenuView->addAction(item);
        LanguageItems.push_back(item);
    }
    // Holds until SwitchLanguage checks the item for the language in use.
    LanguageItems.front()->setChecked(true);
}

void TFrmLoopsmith::createKeyboardCommands() {
    // These actions have no text and live only as shortcuts; added to the window with
    // WindowShortcut, they fire wherever focus is inside it.
    ActAddFiles = makeAction(this, "ActAddFiles", QString());
    ActAddFiles->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    ActSave = makeAction(this, "ActSave", QString());
    ActSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    ActRemoveSelected = makeAction(this, "ActRemoveSelected", QString());
    ActRemoveSelected->setShortcut(QKeySequence(Qt::Key_Delete));
    ActSelectAll = makeAction(this, "ActSelectAll", QString());
    ActSelectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    for (QAction* action : {ActAddFiles, ActSave, ActRemoveSelected, ActSelectAll}) {
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
    // Space on a focused check box or button belongs to that control.
    ActToggleChecks = makeAction(this, "ActToggleChecks", QString());
    ActToggleChecks->setShortcut(QKeySequence(Qt::Key_Space));
    ActToggleChecks->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // With WidgetWithChildrenShortcut on ThumbView, Space fires this only while focus is in the
    // strip view.
    ThumbView->addAction(ActToggleChecks);
}

void TFrmLoopsmith::connectHandlers() {
    connect(BtnSysMinSize, &TBmpButton::clicked, this, [this] { showMinimized(); });
    connect(BtnSysClose, &TBmpButton::clicked, this, &QWidget::close);
    // -1 rather than a drop point, as Ctrl+O and the command line also pass.
    connect(BtnAddImages, &TBmpButton::clicked, this, [this] { AddImageFiles(-1); });
    connect(BtnDelImages, &TBmpButton::clicked, this, &TFrmLoopsmith::BtnDelImagesClick);
    connect(BtnPlay, &TBmpButton::clicked, this, &TFrmLoopsmith::BtnPlayClick);
    connect(BtnSave, &TBmpButton::clicked, this, &TFrmLoopsmith::BtnSaveClick);
    // The panel's cancel reaches every running job that CancelWork knows.
    connect(PanelState, &TProgressPanel::cancelRequested, this, &TFrmLoopsmith::CancelWork);

    connect(SpinEditWidth, &TSpinEdit::valueChanged, this, [this] { SpinEditWidthChange(SpinEditWidth); });
    connect(SpinEditHeight, &TSpinEdit::valueChanged, this, [this] { SpinEditHeightChange(SpinEditHeight); });
    // Entries without their own delay show the setting's.
    connect(SpinEditDelayTime, &TSpinEdit::valueChanged, this, [this] { ThumbView->viewport()->update(); });
    // The alpha check box goes through the width handler, with itself as the control that changed.
    connect(CheckBoxRemveAC, &QCheckBox::clicked, this, [this] { SpinEditWidthChange(CheckBoxRemveAC); });
    connect(CheckBoxLockS, &QCheckBox::clicked, this, &TFrmLoopsmith::CheckBoxLockSClick);
    connect(RadioGroupSize, &TRadioGroup::itemIndexChanged, this, &TFrmLoopsmith::RadioGroupSizeClick);
    connect(CheckBoxShowPrev, &QCheckBox::clicked, this, &TFrmLoopsmith::CheckBoxShowPrevClick);

    // These adapters drop the arguments the window's handlers do not take.
    ThumbView->OnMouseDown = [this](QPoint client, Qt::MouseButton button, Qt::MouseButtons buttons,
                                    Qt::KeyboardModifiers) { return ThumbViewMouseDown(client, button, buttons); };
    ThumbView->OnMouseMove = [this](QPoint client, Qt::MouseButtons buttons, Qt::KeyboardModifiers) {
        ThumbViewMouseMove(client, buttons);
    };
    ThumbView->OnDragOver = [this](int point, int clientX) { return ThumbViewDragOver(point, clientX); };
    // The drop's second argument is not used.
    ThumbView->OnDragDrop = [this](int point, int) { ThumbViewDragDrop(point); };
    ThumbView->OnEndDrag = [this](bool) { ThumbViewEndDrag(); };
    ThumbView->OnFilesDropped = [this](const QStringList& paths, int point) { AddFiles(paths, point); };
    connect(TimerScr, &QTimer::timeout, this, &TFrmLoopsmith::TimerScrTimer);

    connect(PM_CheckAll, &QAction::triggered, this, &TFrmLoopsmith::PM_CheckAllClick);
    connect(PM_CheckSel, &QAction::triggered, this, &TFrmLoopsmith::PM_CheckSelClick);
    connect(PM_UncheckAll, &QAction::triggered, this, &TFrmLoopsmith::PM_UncheckAllClick);
    connect(PM_UncheckSel, &QAction::triggered, this, &TFrmLoopsmith::PM_UncheckSelClick);
    for (QAction* item : {PM_RemoveChecked, PM_RemoveChecked2})
        connect(item, &QAction::triggered, this, &TFrmLoopsmith::PM_RemoveCheckedClick);
    for (QAction* item : {PM_RemoveUnchecked, PM_RemoveUnchecked2})
        connect(item, &QAction::triggered, this, &TFrmLoopsmith::PM_RemoveUncheckedClick);
    for (QAction* item : {PM_RemoveAll, PM_RemoveAll2})
        connect(item, &QAction::triggered, this, &TFrmLoopsmith::PM_RemoveAllClick);
    connect(PM_GetSize, &QAction::triggered, this, &TFrmLoopsmith::PM_GetSizeClick);
    connect(PM_Properties, &QAction::triggered, this, &TFrmLoopsmith::PM_PropertiesClick);
    for (QAction* item : LanguageItems)
        connect(item, &QAction::triggered, this, [this, item] {
            if (item->data().toInt() != LanguageNumber()) SwitchLanguage(item->data().toInt());
            else item->setChecked(true);
        });

    connect(ActAddFiles, &QAction::triggered, this, [this] { AddImageFiles(-1); });
    connect(ActSave, &QAction::triggered, this, &TFrmLoopsmith::BtnSaveClick);
    connect(ActRemoveSelected, &QAction::triggered, this, &TFrmLoopsmith::RemoveSelected);
    connect(ActToggleChecks, &QAction::triggered, this, &TFrmLoopsmith::ToggleSelectedChecks);
    // Goes straight to the strip; updateActions enables it whenever the strip itself is enabled.
    connect(ActSelectAll, &QAction::triggered, this, [this] { m_strip.SelectAll(); });
}

// Each missing skin file is added to m_skinReport; the play button's alternative faces are kept in
// fields, not applied here.
void TFrmLoopsmith::loadMainSkins() {
    LoadButtonSkin(*BtnAddImages, QStringLiteral("SupBtn1"), true, m_skinReport);
    LoadButtonSkin(*BtnDelImages, QStringLiteral("SupBtn2"), true, m_skinReport);
    LoadButtonSkin(*BtnPlay, QStringLiteral("SupBtn3"), true, m_skinReport);
    LoadButtonSkin(*BtnSave, QStringLiteral("SupBtn4"), true, m_skinReport);
    m_playAltUp = LoadSkinPixmap(QStringLiteral("SupBtn5_1.dat"), m_skinReport);
    m_playAltHot = LoadSkinPixmap(QStringLiteral("SupBtn5_2.dat"), m_skinReport);
    LoadButtonSkin(*BtnSysMinSize, QStringLiteral("SupBtn6"), false, m_skinReport);
    LoadButtonSkin(*BtnSysClose, QStringLiteral("SupBtn7"), false, m_skinReport);
    const QPixmap lock = LoadSkinPixmap(QStringLiteral("Lock.dat"), m_skinReport);
    ImageLock->setPixmap(lock);
    // With no lock image the label shrinks to nothing, so no empty box shows.
    ImageLock->resize(lock.isNull() ? QSize(0, 0) : lock.size());
    PanelState->SetBackground(LoadSkinPixmap(QStringLiteral("Process.dat"), m_skinReport));
    m_checkedMark = LoadSkinImage(QStringLiteral("SupChecked_1.dat"), m_skinReport);
    m_uncheckedMark = LoadSkinImage(QStringLiteral("SupChecked_2.dat"), m_skinReport);
}

// --- Options ---

void TFrmLoopsmith::applyOptions(const TOptions& options) {
    // The path used for file dialogs; the rest of the options go through the controls' own
    // setters.
    m_curPath = options.CurPath;
    SpinEditWidth->setValue(options.Width);
    SpinEditHeight->setValue(options.Height);
    SpinEditDelayTime->setValue(options.DelayTime);
    RadioGroupSize->SetItemIndex(options.Type);
    CheckBoxRemveAC->setChecked(options.Alpha);
    ComboBoxQuality->setCurrentIndex(options.Quality);
    SpinEditLoop->setValue(options.Loop);
}

// Mirrors applyOptions field by field, with Language added; an option added to one must be added
// to both.
TOptions TFrmLoopsmith::collectOptions() const {
    TOptions options;
    options.Language = LanguageNumber();
    options.CurPath = m_curPath;
    options.Width = SpinEditWidth->value();
    options.Height = SpinEditHeight->value();
    options.DelayTime = SpinEditDelayTime->value();
    options.Type = RadioGroupSize->ItemIndex();
    options.Alpha = CheckBoxRemveAC->isChecked();
    options.Quality = ComboBoxQuality->currentIndex();
    options.Loop = SpinEditLoop->value();
    return options;
}

// --- Language ---

void TFrmLoopsmith::SwitchLanguage(int number) {
    // Texts are loaded from the program's folder for the given number, then Qt's own texts follow
    // LanguageNumber.
    ApplyLanguage(number, this, AppPath());
    UseQtTexts(LanguageNumber());
    // A non-zero Tag means playing, so the button keeps the caption of the command it offers now.
    BtnPlay->setText(Msg(BtnPlay->Tag() != 0 ? "MS_Btn_Stop" : "MS_Btn_Play"));
    // Setting the items again can lose the selection, so the index is kept and restored.
    const int index = RadioGroupSize->ItemIndex();
    RadioGroupSize->setItems({Msg("MS_Opt_Size_1"), Msg("MS_Opt_Size_2"), Msg("MS_Opt_Size_3")});
    RadioGroupSize->SetItemIndex(index);
    for (QAction* item : LanguageItems) item->setChecked(item->data().toInt() == LanguageNumber());
    PanelState->SetCancelText(Msg("MS_Btn_Cancel"));
    SpinEditLoop->setSpecialValueText(Msg("MS_Loop_1"));
    // Rebuilt so the last save's summary reads in the new language.
    showSaveStatus();
    // Last, because every new text may have changed a label's width.
    placeAutoSizedLabels();
}

// Labels size themselves to their text; two of them keep their right edge,
// and the three before a spin edit stand right against it on its middle line,
// as the width and height labels do at their design places, whatever the
// language's text length.
void TFrmLoopsmith::placeAutoSizedLabels() {
    for (QLabel* label :
         {LabelVersion, LabelOption, LabelWidth, LabelHeight, LabelDelayTime, LabelSec, LabelQuality, LabelLoop})
        label->adjustSize();
    const std::pair<QLabel*, QWidget*> spinLabels[] = {
        {LabelWidth, SpinEditWidth}, {LabelHeight, SpinEditHeight}, {LabelDelayTime, SpinEditDelayTime}};
    // Right-aligned to the field and centred on its height: a 30-wide, 15-high label before a
    // field at (614, 306), 21 high, lands at (580, 309).
    for (const auto& [label, spin] : spinLabels)
        label->move(spin->x() - kSpinLabelGap - label->width(), spin->y() + (spin->height() - label->height()) / 2);
    // One column for both fields, after the longer of the two labels: widths 40 and 28 give 540 +
    // 40 + 4 = 584.
    const int fieldLeft = kQualityLeft + std::max(LabelQuality->width(), LabelLoop->width()) + kSpinLabelGap;
    const std::pair<QLabel*, QWidget*> rows[] = {{LabelQuality, ComboBoxQuality}, {LabelLoop, SpinEditLoop}};
    for (const auto& [label, field] : rows) {
        field->move(fieldLeft, field->y());
        label->move(kQualityLeft, field->y() + (field->height() - label->height()) / 2);
    }
    LabelLanguage->adjustSize();
    LabelLanguage->move(kLanguageLabelRight - LabelLanguage->width(), LabelLanguage->y());
    // Centred under the button, kept off the window's rounded edge.
    LabelBtnSave->adjustSize();
    // BtnSave spans x 683 to 772, so center().x() is 727 and +1 makes 728; a 50-wide label then
    // starts at 703, unless that would bring it within kBottomBandInset of the window's right
    // edge.
    const int saveLeft = BtnSave->geometry().center().x() + 1 - LabelBtnSave->width() / 2;
    LabelBtnSave->move(std::min(saveLeft, kWidth - kBottomBandInset - LabelBtnSave->width()), kSaveLabelTop);
    // The status fills the band up to the save label: with the label at 703 it is 703 - 12 - 12 =
    // 679 wide.
    LabelStatus->setGeometry(kStatusLeft, kSaveLabelTop, LabelBtnSave->x() - kStatusGap - kStatusLeft,
                             LabelBtnSave->height());
}

void TFrmLoopsmith::showSaveStatus() {
    // With no save made yet the status is empty.
    LabelStatus->setText(m_lastSave ? SaveStatusText(m_lastSave->Frames, m_lastSave->Bytes,
                                                     m_lastSave->Milliseconds, QLocale())
                                    : QString());
}

// --- Window ---

void TFrmLoopsmith::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reports at most once per window, and only when some skin piece was missing.
    if (m_skinReported || m_skinReport.Empty()) return;
    m_skinReported = true;
    // After the window is on screen, so the box has something to stand over.
    QTimer::singleShot(0, this, &TFrmLoopsmith::reportMissingSkin);
}

void TFrmLoopsmith::reportMissingSkin() {
    // One warning naming every missing piece, separated by commas.
    ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"),
                          Msg("MS_Msg_9").arg(m_skinReport.Missing.join(QStringLiteral(", "))), QMessageBox::Ok});
}

void TFrmLoopsmith::closeEvent(QCloseEvent* event) {
    // Work in flight stops here; what it finished stays.
    CancelWork();
    // canTell is true here: the window still stands, so a failure can be shown in a box.
    saveOptions(/*canTell=*/true);
    QWidget::closeEvent(event);
}

// Once per window: at its close, where a failure can still be told, else
// as it goes (a window deleted without closing), where it can only be logged.
void TFrmLoopsmith::saveOptions(bool canTell) {
    // The flag stops the destructor from writing the options a second time.
    if (m_optionsWritten) return;
    m_optionsWritten = true;
    try {
        WriteOptions(OptionsFilePath(), collectOptions());
    } catch (const EFileError& e) {
        const QString reason = QString::fromStdString(e.what());
        if (canTell)
            ShowMessageBox(this, {QMessageBox::Warning, Msg("MS_MsgTitle_3"), Msg("MS_Msg_12").arg(reason),
                                  QMessageBox::Ok});
        else
            qWarning("The settings could not be saved: %s", qUtf8Printable(reason));
    }
}

bool TFrmLoopsmith::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release counts, so a press that is dragged off the label does nothing.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label13 || watched == LabelVersion) {
            OpenWebPage(kWebPage);
            // True consumes the release so it goes no further.
            return true;
        }
        if (watched == LabelLanguage) {
            // The menu opens at the label's bottom-left corner.
            PopupMenuView->popup(LabelLanguage->mapToGlobal(QPoint(0, LabelLanguage->height())));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFrmLoopsmith::OpenWebPage(const QString& target) {
    // A blank target opens nothing.
    if (target.trimmed().isEmpty()) return;
    QDesktopServices::openUrl(QUrl(target));
}

void TFrmLoopsmith::CancelWork() {
    // Each job that exists is asked to cancel; their Finished signals still come later.
    if (m_addJob) m_addJob->Cancel();
    if (m_renderJob) m_renderJob->Cancel();
    if (m_exportJob) m_exportJob->Cancel();
}

// --- Enabled states ---

void TFrmLoopsmith::setBusy(TBusyKind busy) {
    // Every change of the busy kind refreshes what is enabled.
    m_busy = busy;
    updateActions();
}

// The play button's Tag is the playing state; SwitchLanguage reads it the same way.
bool TFrmLoopsmith::IsPlaying() const { return BtnPlay->Tag() != 0; }

void TFrmLoopsmith::updateActions() {
    const bool playing = IsPlaying();
    const bool rendering = m_busy == TBusyKind::Rendering;
    // Idle means no job of any kind and no playback.
    const bool idle = m_busy == TBusyKind::None && !playing;
    const int count = m_strip.ImageCount();
    const int checked = CheckedCount();
    const int selected = m_strip.MultiSelectedCount();
    const int checkedSelected = CheckedSelectedCount();
    // Settings may change while files are added, but not while frames are
    // rendered with them.
    const bool settingsFree = !playing && (m_busy == TBusyKind::None || m_busy == TBusyKind::Adding);
    // The output settings are editable only with something checked and no render or playback using
    // them.
    const bool output = checked > 0 && settingsFree;

    BtnAddImages->setEnabled(idle);
    BtnDelImages->setEnabled(idle);
    CheckBoxShowPrev->setEnabled(!playing && !rendering);
    ThumbView->setEnabled(!playing && !rendering);
    // The veil covers the strip whenever it is disabled for playback or rendering.
    ImageDis->setVisible(playing || rendering);
    for (QWidget* control : std::initializer_list<QWidget*>{
             LabelWidth, SpinEditWidth, LabelHeight, SpinEditHeight, LabelDelayTime, SpinEditDelayTime, LabelSec,
             LabelOption, CheckBoxLockS, RadioGroupSize, CheckBoxRemveAC, LabelQuality, ComboBoxQuality, LabelLoop,
             SpinEditLoop, LabelBtnSave})
        control->setEnabled(output);
    BtnSave->setEnabled(checked > 0 && idle);
    // Stays enabled while playing, so the same button can stop playback.
    BtnPlay->setEnabled(playing || (checked > 0 && idle));

    // With 5 images all checked, Check all and Remove unchecked are both disabled, since checked
    // equals count.
    PM_CheckAll->setEnabled(idle && checked < count);
    PM_CheckSel->setEnabled(idle && checkedSelected < selected);
    PM_UncheckAll->setEnabled(idle && checked > 0);
    PM_UncheckSel->setEnabled(idle && checkedSelected > 0);
    for (QAction* item : {PM_RemoveChecked, PM_RemoveChecked2}) item->setEnabled(idle && checked > 0);
    for (QAction* item : {PM_RemoveUnchecked, PM_RemoveUnchecked2}) item->setEnabled(idle && checked < count);
    for (QAction* item : {PM_RemoveAll, PM_RemoveAll2}) item->setEnabled(idle && count > 0);
    // Get Size needs no job and no playback at all, a list entry in m_menuIndex, and no size read
    // already running.
    PM_GetSize->setEnabled(settingsFree && m_busy == TBusyKind::None && m_menuIndex >= 0 && !m_sizeJob);
    // Properties only reads, so it is allowed even while a job runs, one read at a time.
    PM_Properties->setEnabled(m_menuIndex >= 0 && !m_propertiesJob);

    ActAddFiles->setEnabled(idle);
    // Saving with nothing checked still answers, with a notice.
    ActSave->setEnabled(idle);
    ActRemoveSelected->setEnabled(idle);
    ActToggleChecks->setEnabled(idle);
    ActSelectAll->setEnabled(!playing && !rendering);
    // The undo and edit commands follow the same idle state.
    updateEditActions(idle);
}

}  // namespace loopsmith

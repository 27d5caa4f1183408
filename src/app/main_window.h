#pragma once
// The main window: the frame list, the output settings with their live
// preview, playback, export and the language menu. Long work (adding files,
// reading the preview's frame, rendering for playback, export) runs in jobs
// off the window's thread; the window applies their results and keeps every
// enabled state in one place, updateActions().

#include <QElapsedTimer>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/jobs/add_job.h"
#include "app/jobs/render_job.h"
#include "app/options.h"
#include "chrome/skin.h"
#include "frames/file_info.h"
#include "frames/multi_image_io.h"
#include "frames/thumb_strip.h"
#include "render/export.h"
#include "render/image_view.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QMenu;
class QTimer;

class QUndoStack;

namespace loopsmith {

class TAddJob;
class TBmpButton;
class TComboBox;
class TExportJob;
class TImageViewWidget;
class TPlaybackView;
class TPreviewJob;
class TProgressPanel;
class TReadJob;
class TRadioGroup;
class TRenderJob;
class TSpinEdit;
class TThumbView;
class TVeil;
struct TAddedFrame;
struct TFileProperties;

// What the preview shows: the frame and the settings it was scaled with.
struct TLoadImageRec {
    QString SourceFile;
    int32_t FrameIndex = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t SizeMode = 0;
    bool RemoveAlpha = false;

    void Clear() { *this = TLoadImageRec{}; }
};

// --- The window's arithmetic, apart so it can be checked on its own ---

inline constexpr int kMaxOutputSide = 2000;
// The other side of a locked size: round(side / ratio) or round(side *
// ratio), halves to even, limited to 1 .. 2000.
int LockedHeight(int width, double lockRatio);
int LockedWidth(int height, double lockRatio);
// The playback view's place in a panel of `panel` size for W x H frames:
// centred when smaller, from the top left when larger.
QRect PlaceDemoViewRect(QSize panel, int W, int H);
// A thumbnail of w x h smaller than the picture area (cell width by cell
// height less the caption band) is drawn at its own size, centred; larger
// ones keep the area.
QRect SmallThumbRect(const QRect& area, int w, int h);
// Whether a point at (dx, dy) from a cell's origin lies on its check mark.
bool IsMarkHit(int dx, int dy);

// The status after a save, in the current language: "Saved 48 frames,
// 1.2 MB, in 0.8 s", with the numbers as `locale` writes them.
QString SaveStatusText(int frames, qint64 bytes, qint64 milliseconds, const QLocale& locale);

enum class TBusyKind { None, Adding, Rendering, Exporting };

// One entry of the strip as undo keeps it: picture and texts, record and
// parameters.
struct TStripItem {
    TThumbEntry Entry;  // its UserPointer unused
    TFrameEntryRec Rec;
    TIOParams Params;
};

struct TStripState {
    std::vector<TStripItem> Items;
    std::vector<int32_t> Selection;
    int32_t Current = -1;
};

class TFrmLoopsmith : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 782;
    static constexpr int kHeight = 516;
    static constexpr int kCellSize = 120;
    static constexpr int kCaptionBand = 20;
    static constexpr int kMarkSize = 16;

    explicit TFrmLoopsmith(QWidget* parent = nullptr);
    ~TFrmLoopsmith() override;

    // --- Commands ---
    // "Add image files": the open dialog, the add-mode dialog when the list
    // is not empty, then every frame of every picked file.
    void AddImageFiles(int position);
    // Files named on the command line or dropped: no dialogs, processed in
    // the order given, inserted before `position` (-1 or past the end:
    // appended). Ignored while other long work runs.
    void AddFiles(const QStringList& files, int position);
    void BtnSaveClick();
    // Starts the export to `output` without asking for a file.
    void SaveTo(const QString& output);
    void BtnPlayClick();
    void CancelWork();
    void SwitchLanguage(int number);
    void GetSizeFromEntry(int index);
    void UpdatePreview(bool show);

    // The dialogs the commands open; tests put their answers here.
    // The open dialog: full paths in the order it lists them, which is the
    // order they are added in; empty when cancelled.
    std::function<QStringList(const QString& folder)> OpenDialog;
    // The add mode: -3 cancel, -2 replace, -1 append, k insert before k.
    std::function<int(TThumbStrip& strip)> AddModeDialog;
    // The save dialog: the file name, empty when cancelled.
    std::function<QString()> SaveDialog;
    // How far playback may render ahead of the frame on screen.
    TPlaybackCacheLimits PlaybackCache;

    // --- State ---
    TBusyKind Busy() const { return m_busy; }
    bool IsPlaying() const;
    TThumbStrip& Strip() { return m_strip; }
    TMultiImageIO& MultiIO() { return m_multiIO; }
    TImageView& WorkView() { return m_workView; }
    TImageView& PreviewImage() { return m_previewImage; }
    const TLoadImageRec& PreviewSource() const { return m_previewSource; }
    // Whether a read of the preview's frame is still running on its worker.
    bool PreviewLoading() const { return m_previewJob != nullptr; }
    // Whether Get Size or Properties is still reading its entry's file; the
    // command is off until the read is done.
    bool SizeReading() const { return m_sizeJob != nullptr; }
    bool PropertiesReading() const { return m_propertiesJob != nullptr; }
    double LockRatio() const { return m_lockRatio; }
    QString CurPath() const { return m_curPath; }
    // The skin files that could not be read when the window was built.
    const TSkinLoadReport& SkinReport() const { return m_skinReport; }
    const QImage& CheckedMark() const { return m_checkedMark; }
    const QImage& UncheckedMark() const { return m_uncheckedMark; }

    // The entry's record; every entry has one.
    TFrameEntryRec& EntryRec(int index) const;
    int FirstCheckedIndex() const;
    int CheckedCount() const;
    int CheckedSelectedCount() const;
    // The frame list as the export and playback take it.
    std::vector<TFrameListEntry> FrameList() const;
    // The strip as undo keeps it, and back. Every change to the strip is
    // recorded with the state before it.
    TStripState StripState() const;
    void RestoreStripState(const TStripState& state);
    void RecordStripChange(const QString& text, TStripState before);
    QUndoStack* UndoStack() const { return m_undo; }
    // The delay entry `index` is saved and played with, in ms.
    int EntryDelayMsAt(int index) const;
    TExportSettings CurrentSettings() const;

    // --- Controls, by the names the language files use ---
    QLabel* ImageBk = nullptr;
    QLabel* LabelMove = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelLanguage = nullptr;
    TBmpButton* BtnSysMinSize = nullptr;
    TBmpButton* BtnSysClose = nullptr;
    TBmpButton* BtnAddImages = nullptr;
    TBmpButton* BtnDelImages = nullptr;
    QFrame* Panel1 = nullptr;
    TThumbView* ThumbView = nullptr;
    TVeil* ImageDis = nullptr;
    TProgressPanel* PanelState = nullptr;
    QFrame* Panel2 = nullptr;
    QCheckBox* CheckBoxShowPrev = nullptr;
    TBmpButton* BtnPlay = nullptr;
    QFrame* PanelBk = nullptr;
    TImageViewWidget* PreviewView = nullptr;
    TPlaybackView* DemoView = nullptr;
    QLabel* LabelOption = nullptr;
    QLabel* LabelWidth = nullptr;
    TSpinEdit* SpinEditWidth = nullptr;
    QLabel* LabelHeight = nullptr;
    TSpinEdit* SpinEditHeight = nullptr;
    QLabel* ImageLock = nullptr;
    QCheckBox* CheckBoxLockS = nullptr;
    QLabel* LabelDelayTime = nullptr;
    TSpinEdit* SpinEditDelayTime = nullptr;
    QLabel* LabelSec = nullptr;
    TRadioGroup* RadioGroupSize = nullptr;
    QCheckBox* CheckBoxRemveAC = nullptr;
    // The encoder's quality (TGifQuality): standard, high, small.
    QLabel* LabelQuality = nullptr;
    TComboBox* ComboBoxQuality = nullptr;
    // How many times the saved animation plays; 0, shown as "forever", loops
    // without end.
    QLabel* LabelLoop = nullptr;
    TSpinEdit* SpinEditLoop = nullptr;
    QLabel* LabelBtnSave = nullptr;
    TBmpButton* BtnSave = nullptr;
    QFrame* Separator1 = nullptr;
    QFrame* Separator2 = nullptr;
    // What the last save wrote, along the window's bottom edge.
    QLabel* LabelStatus = nullptr;
    QTimer* TimerScr = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QMenu* PopupMenuView = nullptr;
    QAction* PM_CheckAll = nullptr;
    QAction* PM_CheckSel = nullptr;
    QAction* PM_UncheckAll = nullptr;
    QAction* PM_UncheckSel = nullptr;
    QAction* PM_RemoveChecked = nullptr;
    QAction* PM_RemoveUnchecked = nullptr;
    QAction* PM_RemoveAll = nullptr;
    QAction* PM_GetSize = nullptr;
    QAction* PM_Properties = nullptr;
    QAction* PM_RemoveChecked2 = nullptr;
    QAction* PM_RemoveUnchecked2 = nullptr;
    QAction* PM_RemoveAll2 = nullptr;
    // Strip commands, on the selected entries or all.
    QAction* PM_Undo = nullptr;
    QAction* PM_Redo = nullptr;
    QAction* PM_Reverse = nullptr;
    QAction* PM_YoYo = nullptr;
    QAction* PM_Duplicate = nullptr;
    QAction* PM_Speed = nullptr;
    QAction* PM_Dedup = nullptr;
    QAction* PM_TrimIdle = nullptr;
    std::vector<QAction*> LanguageItems;  // PM_English .. PM_Japanese, tag = number
    // Keyboard commands.
    QAction* ActAddFiles = nullptr;
    QAction* ActSave = nullptr;
    QAction* ActRemoveSelected = nullptr;
    QAction* ActToggleChecks = nullptr;
    QAction* ActSelectAll = nullptr;

    // --- Handlers, also driven by tests ---
    void ThumbViewBeforeImageDrawEx(QPainter& painter, int index, int cellLeft, int cellTop, QRect& thumbRect);
    bool ThumbViewMouseDown(QPoint client, Qt::MouseButton button, Qt::MouseButtons buttons);
    void ThumbViewMouseMove(QPoint client, Qt::MouseButtons buttons);
    bool ThumbViewDragOver(int insertingPoint, int clientX);
    void ThumbViewDragDrop(int insertingPoint);
    void ThumbViewEndDrag();
    void TimerScrTimer();
    int DragScrollDir() const { return m_dragScrollDir; }
    void PM_CheckAllClick();
    void PM_CheckSelClick();
    void PM_UncheckAllClick();
    void PM_UncheckSelClick();
    void PM_RemoveCheckedClick();
    void PM_RemoveUncheckedClick();
    void PM_RemoveAllClick();
    void PM_GetSizeClick();
    void PM_PropertiesClick();
    void BtnDelImagesClick();
    void RemoveSelected();
    void ToggleSelectedChecks();
    void SpinEditWidthChange(QObject* sender);
    void SpinEditHeightChange(QObject* sender);
    void CheckBoxLockSClick();
    void RadioGroupSizeClick();
    void CheckBoxShowPrevClick();
    // Readies PopupMenu1 for the entry under the mouse (-1 for none).
    void PreparePopupMenu1(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // --- Building (main_window.cpp) ---
    void createControls();
    void installDefaultDialogs();
    void createHeader();
    void createFrameList();
    void createPreviewArea();
    void createSettings();
    void createMenus();
    void createKeyboardCommands();
    void connectHandlers();
    void loadMainSkins();
    void applyOptions(const TOptions& options);
    TOptions collectOptions() const;
    void saveOptions(bool canTell);
    void placeAutoSizedLabels();
    void showSaveStatus();
    void reportMissingSkin();
    void OpenWebPage(const QString& target);
    // The one place that decides what is enabled.
    void updateActions();
    void setBusy(TBusyKind busy);

    // --- Frame list (main_window_list.cpp) ---
    TFrameEntryRec* newEntryRec(int32_t frameIndex);
    void releaseEntryRec(int index);
    void FreeFrameEntries();
    bool listEditable() const;
    void setCheckedWhere(bool checked, bool selectedOnly);
    void removeWhere(bool checked);
    void createEditActions();
    void updateEditActions(bool idle);
    void runStripCommand(QAction* action,
                         const std::function<void(std::vector<TStripItem>&, std::span<const int32_t>)>& command);
    TRaster savedPicture(TImageView& view, const TStripItem& item) const;
    int paintDelay(QPainter& painter, int index, const QRect& band);
    void paintCaption(QPainter& painter, int index, const QRect& band);

    // --- Adding (main_window_add.cpp) ---
    void startAdd(const QStringList& files, int position, bool replace);
    void addFileStarted(int fileNumber, int fileCount);
    void addFrameProgress(int framesDone, int framesTotal);
    void addFramesReady(const std::vector<TAddedFrame>& frames);
    void addFileFinished();
    void addFinished(bool cancelled);
    void insertAddedFrame(int index, const TAddedFrame& frame);
    void showAddFailures();

    // --- Preview (main_window_preview.cpp) ---
    void blankPreview();
    void showPreviewImage();
    void requestPreviewFrame(const QString& path, int32_t frameIndex);
    void startPreviewJob(const QString& path, int32_t frameIndex);
    void previewFrameLoaded();
    bool previewFrameAwaited() const;
    // The kept frame brought to the settings; sizePreviewImage when the view
    // already holds it as loaded.
    void scalePreview();
    void sizePreviewImage();
    // Get Size's value, read on a worker, brought to the settings.
    void applyEntrySize(const TFileFrameInfo& info);

    // --- Reads for the frame list's commands ---
    // Runs `read` on a worker held in `slot`, then `apply` on this thread.
    void startRead(std::unique_ptr<TReadJob>& slot, std::function<void(const std::atomic<bool>*)> read,
                   std::function<void()> apply);

    // --- Playback (main_window_playback.cpp) ---
    void startPlayback();
    void stopPlayback();
    void PlaceDemoView();
    void beginPlaying();
    void playbackFinished(bool cancelled, int failures);
    void tellPlaybackFailures(const TRenderJob& job);
    QString playbackFailure(const TRenderJob& job) const;
    void SetPlayButtonState(int state);

    // --- Export (main_window_export.cpp) ---
    void exportFinished(const TExportReport& report);

    TThumbStrip m_strip;
    TMultiImageIO m_multiIO;
    TImageView m_previewImage;
    TRaster m_previewLoaded;  // the preview's frame as loaded
    TImageView m_workView;
    // Entry records, owned here; the strip's user pointers point into it.
    QUndoStack* m_undo = nullptr;
    TStripState m_addBefore;  // the strip before the add in progress
    std::unordered_map<const TFrameEntryRec*, std::unique_ptr<TFrameEntryRec>> m_entryRecs;

    QString m_curPath;
    TLoadImageRec m_previewSource;
    double m_lockRatio = 1.0;
    int m_dragScrollDir = 1;
    bool m_checkToggled = false;
    int m_menuIndex = -1;  // entry under the mouse when PopupMenu1 opened
    TBusyKind m_busy = TBusyKind::None;

    QImage m_checkedMark;
    QImage m_uncheckedMark;
    QPixmap m_playAltUp;
    QPixmap m_playAltHot;
    TSkinLoadReport m_skinReport;
    bool m_skinReported = false;
    bool m_optionsWritten = false;

    // Adding: where the next file goes (-1: at the end), and the file now read.
    int m_addPoint = -1;
    int m_fileStart = 0;
    int m_fileAdded = 0;
    int m_fileNumber = 0;
    int m_fileSteps = 1;  // progress steps per file
    // The files the running add could not take whole, shown once it ends.
    std::vector<TAddFailure> m_addFailures;

    // The list as the running export took it, to name skipped entries.
    std::vector<TFrameListEntry> m_exportList;
    // When the running export started.
    QElapsedTimer m_exportClock;
    // What the last save wrote, kept to be told again in a new language.
    struct TSaveSummary {
        int Frames = 0;
        qint64 Bytes = 0;
        qint64 Milliseconds = 0;
    };
    std::optional<TSaveSummary> m_lastSave;
    // The source frame the preview holds, kept through a failed re-read of it.
    std::filesystem::path m_previewShownFile;
    int32_t m_previewShownFrame = -1;
    // The checked entries the running playback renders, to name a failure.
    std::vector<TFrameListEntry> m_playList;
    bool m_playFailuresTold = false;

    std::unique_ptr<TAddJob> m_addJob;
    std::unique_ptr<TRenderJob> m_renderJob;
    std::unique_ptr<TExportJob> m_exportJob;

    // The preview's frame is read on a worker, one read at a time; a request
    // made while one runs waits here, and only the newest one is kept. Every
    // request and every blanking takes a new generation, so a result that
    // arrives after either is dropped.
    struct TPreviewRequest {
        QString Path;
        int32_t FrameIndex = 0;
    };
    std::unique_ptr<TPreviewJob> m_previewJob;
    std::optional<TPreviewRequest> m_previewQueued;
    uint64_t m_previewGeneration = 0;

    // Get Size and Properties read their entry's file on a worker, one read
    // each at a time.
    std::unique_ptr<TReadJob> m_sizeJob;
    std::unique_ptr<TReadJob> m_propertiesJob;
};

}  // namespace loopsmith

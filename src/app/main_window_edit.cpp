// Commands on the strip after adding (reverse, yo-yo, duplicate, speed,
// duplicate frames, idle ends) and undo: every change to the strip is kept
// as the strip before and after it.

#include <QAction>
#include <QCheckBox>
#include <QInputDialog>
#include <QUndoCommand>
#include <QUndoStack>

#include "app/main_window.h"
#include "app/widgets/spin_edit.h"
#include "app/widgets/thumb_view.h"
#include "edit/strip_edits.h"
#include "i18n/language.h"

namespace loopsmith {

namespace {

// Speed factors the window offers: from a quarter to four times as fast.
constexpr double kMinSpeed = 0.25;
// Both bounds go to the speed dialog, which keeps the entered factor within them.
constexpr double kMaxSpeed = 4.0;

// Undo step holding two whole-strip snapshots: undo restores the strip as it was before the
// change, and redo restores it as it was after.
class TStripChange final : public QUndoCommand {
public:
    TStripChange(TFrmLoopsmith& window, const QString& text, TStripState before, TStripState after)
        : QUndoCommand(text), m_window(window), m_before(std::move(before)), m_after(std::move(after)) {}
    void undo() override { m_window.RestoreStripState(m_before); }
    // The change is already made when the command is pushed.
    void redo() override {
        // QUndoStack::push calls redo() at once; the first call finds m_pushed true, clears it and
        // returns, because the window already shows the after state. Every later redo restores
        // m_after.
        if (std::exchange(m_pushed, false)) return;
        m_window.RestoreStripState(m_after);
    }

private:
    // The undo stack that owns this command is created with the window as its parent.
    TFrmLoopsmith& m_window;
    TStripState m_before, m_after;
    bool m_pushed = true;
};

}  // namespace

// Snapshot of the strip: each entry's thumb data, a copy of its record and its export parameters,
// in strip order, plus the selected indices and the current index.
TStripState TFrmLoopsmith::StripState() const {
    TStripState state;
    state.Items.reserve(static_cast<size_t>(m_strip.ImageCount()));
    for (int i = 0; i < m_strip.ImageCount(); ++i) {
        TStripItem item{m_strip.Entry(i), EntryRec(i), m_multiIO.EntryParams(i)};
        // The snapshot keeps no pointer into m_entryRecs; those records are freed on restore, and
        // RestoreStripState builds a fresh record from the copied Rec.
        item.Entry.UserPointer = nullptr;
        state.Items.push_back(std::move(item));
    }
    state.Selection = m_strip.MultiSelectedIndices();
    state.Current = m_strip.SelectedIndex();
    return state;
}

// Rebuilds the strip from nothing, so any snapshot can be applied whatever the strip holds now.
void TFrmLoopsmith::RestoreStripState(const TStripState& state) {
    m_strip.LockUpdate();
    // Records go first: their pointers are nulled and their owners dropped while the entries still
    // exist.
    FreeFrameEntries();
    m_strip.Clear();
    for (const TStripItem& item : state.Items) {
        const int i = m_strip.AppendImage();
        const TThumbEntry& e = item.Entry;
        // A placeholder entry gets an empty raster but keeps its original width and height.
        m_strip.SetStoredPicture(i, e.Placeholder ? TRaster() : e.Picture, e.OriginalWidth, e.OriginalHeight);
        m_strip.SetImageDelay(i, e.DelayMs);
        m_strip.SetBackgroundColor(i, e.BackgroundColor);
        m_strip.SetBottomText(i, e.BottomText);
        m_strip.SetInfoText(i, e.InfoText);
        // newEntryRec gives a checked default record, and the assignment then overwrites every
        // field, Checked included, with the saved one.
        TFrameEntryRec* rec = newEntryRec(item.Rec.FrameIndex);
        *rec = item.Rec;
        m_strip.SetUserPointer(i, rec);
        // Parameters are stored by position, so they must be set for index i as the entries are
        // appended in order.
        m_multiIO.EntryParams(i) = item.Params;
    }
    m_strip.DeselectAll();
    // Saved indices past the end are dropped, and the current entry is skipped here so that it is
    // added last, after all the others.
    for (int32_t i : state.Selection)
        if (i < m_strip.ImageCount() && i != state.Current) m_strip.AddToSelection(i);
    if (state.Current >= 0 && state.Current < m_strip.ImageCount()) m_strip.AddToSelection(state.Current);
    m_strip.UnlockUpdate();
    m_strip.Update();
    UpdatePreview(CheckBoxShowPrev->isChecked());
    updateActions();
}

// Takes the after state now, so call it once the change is made, with the before state captured
// earlier; the push then does nothing more to the strip.
void TFrmLoopsmith::RecordStripChange(const QString& text, TStripState before) {
    m_undo->push(new TStripChange(*this, text, std::move(before), StripState()));
}

// Applies a command to a copy of the entries and installs the result as one undo step named after
// the action.
void TFrmLoopsmith::runStripCommand(QAction* action, const std::function<void(std::vector<TStripItem>&, TSelection)>& command) {
    // Refused while busy, while playing or on an empty strip; in those cases nothing is changed or
    // recorded.
    if (!listEditable() || m_strip.ImageCount() == 0) return;
    TStripState before = StripState();
    TStripState after = before;
    command(after.Items, after.Selection);
    // The selection is the entries' places; after a command they may hold
    // other entries, so only the current entry stays marked.
    after.Selection.clear();
    // Keeps the current index in range: with 10 entries, current 9, and 6 left after removing
    // duplicates, it becomes 5. If no entries are left it becomes -1, and the restore then marks
    // nothing.
    after.Current = std::min(after.Current, static_cast<int32_t>(after.Items.size()) - 1);
    RestoreStripState(after);
    // The action's text labels the undo entry.
    RecordStripChange(action->text(), std::move(before));
}

// The entry's picture as it is saved: duplicate frames and idle ends are
// judged on what the animation shows.
TRaster TFrmLoopsmith::savedPicture(TImageView& view, const TStripItem& item) const {
    // The settings are read on each call, so every picture is judged with the controls as they
    // stand.
    const TExportSettings s = CurrentSettings();
    // A failed render gives an empty raster rather than stopping the command.
    if (!RenderEntry(TFrameListEntry{item.Entry.InfoText, item.Entry.BottomText, item.Rec}, s.Crop, &s, view).Ok())
        return {};
    return view.Bitmap();
}

void TFrmLoopsmith::createEditActions() {
    m_undo = new QUndoStack(this);
    // Creates a named action with a shortcut that works anywhere in the window; adding it to the
    // window makes the shortcut work without a menu.
    const auto command = [this](QAction*& action, const char* name, const QString& text, QKeySequence keys) {
        action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    };
    command(PM_Undo, "PM_Undo", QStringLiteral("Undo"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    command(PM_Redo, "PM_Redo", QStringLiteral("Redo"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    command(PM_Reverse, "PM_Reverse", QStringLiteral("Reverse"), QKeySequence(Qt::CTRL | Qt::Key_R));
    command(PM_YoYo, "PM_YoYo", QStringLiteral("Yo-yo (play back and forth)"), QKeySequence(Qt::CTRL | Qt::Key_Y));
    command(PM_Duplicate, "PM_Duplicate", QStringLiteral("Duplicate"), QKeySequence(Qt::CTRL | Qt::Key_D));
    command(PM_Speed, "PM_Speed", QStringLiteral("Speed..."), QKeySequence(Qt::CTRL | Qt::Key_E));
    command(PM_Dedup, "PM_Dedup", QStringLiteral("Remove duplicate frames"), QKeySequence(Qt::CTRL | Qt::Key_U));
    command(PM_TrimIdle, "PM_TrimIdle", QStringLiteral("Trim idle ends"), QKeySequence(Qt::CTRL | Qt::Key_T));

    // Undo and redo are refused while exporting or playing, just like the edits.
    connect(PM_Undo, &QAction::triggered, this, [this] {
        if (listEditable()) m_undo->undo();
    });
    connect(PM_Redo, &QAction::triggered, this, [this] {
        if (listEditable()) m_undo->redo();
    });
    connect(PM_Reverse, &QAction::triggered, this, [this] {
        runStripCommand(PM_Reverse, [](auto& items, TSelection sel) { ReverseEntries(items, sel); });
    });
    connect(PM_YoYo, &QAction::triggered, this, [this] {
        runStripCommand(PM_YoYo, [](auto& items, TSelection sel) { YoYoEntries(items, sel); });
    });
    connect(PM_Duplicate, &QAction::triggered, this, [this] {
        runStripCommand(PM_Duplicate, [](auto& items, TSelection sel) { DuplicateEntries(items, sel); });
    });
    connect(PM_Speed, &QAction::triggered, this, [this] {
        if (!listEditable()) return;
        bool ok = false;
        // Starts at 2.0 with two decimals; Cancel leaves ok false and nothing happens.
        const double speed = QInputDialog::getDouble(this, PM_Speed->text(), Msg("MS_Speed_1"), 2.0, kMinSpeed,
                                                     kMaxSpeed, 2, &ok);
        if (!ok) return;
        // The delay setting is read once and captured by value, so the command uses the value from
        // the moment of the click.
        const int settingMs = SpinEditDelayTime->value();
        runStripCommand(PM_Speed, [speed, settingMs](auto& items, TSelection sel) {
            SpeedUpEntries(items, sel, speed, settingMs);
        });
    });
    connect(PM_Dedup, &QAction::triggered, this, [this] {
        const int settingMs = SpinEditDelayTime->value();
        runStripCommand(PM_Dedup, [this, settingMs](auto& items, TSelection sel) {
            // One view is reused for every picture the comparison asks for.
            TImageView view;
            RemoveDuplicateFrames(items, sel, settingMs, [&](size_t i) { return savedPicture(view, items[i]); });
        });
    });
    connect(PM_TrimIdle, &QAction::triggered, this, [this] {
        // Trimming looks at the ends of the whole strip and ignores the selection.
        runStripCommand(PM_TrimIdle, [this](auto& items, TSelection) {
            TImageView view;
            TrimIdleEnds(items, [&](size_t i) { return savedPicture(view, items[i]); });
        });
    });
    // Each push, undo or redo moves the stack's index, so the enabled state of the actions is
    // refreshed after every change.
    connect(m_undo, &QUndoStack::indexChanged, this, [this] { updateActions(); });
}

// With idle false, every edit action is disabled. Undo and redo then follow the stack, and the
// other commands need at least one entry.
void TFrmLoopsmith::updateEditActions(bool idle) {
    const bool any = m_strip.ImageCount() > 0;
    PM_Undo->setEnabled(idle && m_undo->canUndo());
    PM_Redo->setEnabled(idle && m_undo->canRedo());
    for (QAction* action : {PM_Reverse, PM_YoYo, PM_Duplicate, PM_Speed, PM_Dedup, PM_TrimIdle})
        action->setEnabled(idle && any);
}

}  // namespace loopsmith

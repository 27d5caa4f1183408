// Strip commands in the window and their undo: each command changes the
// strip as the engine's command does, and undo brings back exactly the
// strip before it (entries, order, checks, delays), redo the one after.
#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QTimer>
#include <QUndoStack>

#include "app/widgets/spin_edit.h"
#include "main_window_fixture.h"

namespace loopsmith::apptest {
namespace {

// Checks the strip commands reached through the window's named actions and the undo stack behind
// them. Each command is run on a five-entry strip, then undone, redone and undone again. A
// snapshot of every entry's file, frame, check and delays is compared at each step. Removal
// through RemoveSelected gets the same undo check.
class StripEditTest : public MainWindowTest {};

// What undo must restore of each entry.
struct EntryFacts {
    std::string file;
    int32_t frame;
    bool checked;
    std::optional<int32_t> ownDelay, sourceDelay;
    friend bool operator==(const EntryFacts&, const EntryFacts&) = default;
};

// Snapshot in strip order, so a command that only reorders entries still compares unequal; the
// defaulted == compares every field, including both optional delays.
std::vector<EntryFacts> facts(TFrmLoopsmith& w) {
    std::vector<EntryFacts> out;
    for (int i = 0; i < w.Strip().ImageCount(); ++i) {
        const TFrameEntryRec& rec = w.EntryRec(i);
        out.push_back({w.Strip().InfoText(i), rec.FrameIndex, rec.Checked, rec.DelayMs, rec.SourceDelayMs});
    }
    return out;
}

// Actions are looked up by object name, so a renamed action gives a null pointer and the trigger
// call crashes the test instead of failing it.
QAction* action(TFrmLoopsmith& w, const char* name) { return w.findChild<QAction*>(QString::fromLatin1(name)); }

TEST_F(StripEditTest, EveryCommandIsUndoneAndRedoneExactly) {
    TFrmLoopsmith& w = open();
    const QColor colours[] = {Qt::red, Qt::red, Qt::green, Qt::blue, Qt::blue};
    QStringList files;
    for (int i = 0; i < 5; ++i) files << makePng(QStringLiteral("e%1.png").arg(i), 12, 8, colours[i]);
    addFiles(files);
    ASSERT_EQ(w.Strip().ImageCount(), 5);
    // One unchecked entry and one own delay give undo something besides order to restore.
    w.EntryRec(1).Checked = false;
    w.EntryRec(3).DelayMs = 70;
    struct Case {
        const char* action;
        int countAfter;
    } cases[] = {{"PM_Reverse", 5}, {"PM_YoYo", 8}, {"PM_Duplicate", 10}, {"PM_Dedup", 4}, {"PM_TrimIdle", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        w.Strip().DeselectAll();
        const std::vector<EntryFacts> before = facts(w);
        action(w, c.action)->trigger();
        ASSERT_TRUE(waitIdle());
        EXPECT_EQ(w.Strip().ImageCount(), c.countAfter);
        const std::vector<EntryFacts> after = facts(w);
        action(w, "PM_Undo")->trigger();
        EXPECT_EQ(facts(w), before);
        action(w, "PM_Redo")->trigger();
        EXPECT_EQ(facts(w), after);
        // The last undo returns the strip to its starting state, so every case starts from the
        // same five entries.
        action(w, "PM_Undo")->trigger();
    }
    // Removing is undone too, records and all.
    const std::vector<EntryFacts> whole = facts(w);
    // RemoveSelected is called directly rather than through an action, and it must still leave an
    // undo step behind.
    w.Strip().SetSelectedIndex(3);
    w.RemoveSelected();
    EXPECT_EQ(w.Strip().ImageCount(), 4);
    action(w, "PM_Undo")->trigger();
    EXPECT_EQ(facts(w), whole);
}

TEST_F(StripEditTest, SpeedGivesTheSelectedEntriesTheirOwnScaledDelays) {
    TFrmLoopsmith& w = open();
    addFiles({makePng("a.png", 8, 8), makePng("b.png", 8, 8), makePng("c.png", 8, 8)});
    w.findChild<TSpinEdit*>(QStringLiteral("SpinEditDelayTime"))->setValue(100);
    w.Strip().DeselectAll();
    w.Strip().AddToSelection(1);
    w.Strip().AddToSelection(2);
    // Answer the factor question with 2 once it is up.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setDoubleValue(2.0);
        dialog->accept();
    });
    action(w, "PM_Speed")->trigger();
    // Entry 0 was not selected, so it gets no own delay and keeps following the spin edit.
    EXPECT_FALSE(w.EntryRec(0).DelayMs);
    EXPECT_EQ(w.EntryRec(1).DelayMs, 50);
    EXPECT_EQ(w.EntryRec(2).DelayMs, 50);
    // EntryDelayMsAt falls back to the spin edit's 100 when an entry has no own delay; entry 2 has
    // its own 50, which is 100 / 2.
    EXPECT_EQ(w.EntryDelayMsAt(0), 100);
    EXPECT_EQ(w.EntryDelayMsAt(2), 50);
    action(w, "PM_Undo")->trigger();
    EXPECT_FALSE(w.EntryRec(1).DelayMs);
    // After undo, entry 2 has no own delay and is back to the spin edit's 100.
    EXPECT_EQ(w.EntryDelayMsAt(2), 100);
}

}  // namespace
}  // namespace loopsmith::apptest

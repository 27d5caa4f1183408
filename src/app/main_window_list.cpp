// The frame list: drawing of entries, the check marks, dragging, the menus
// and removal.

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "app/jobs/read_job.h"
#include "app/main_window.h"
#include "edit/frame_timing.h"
#include "app/message_box.h"
#include "app/widgets/spin_edit.h"
#include "app/widgets/thumb_view.h"
#include "chrome/bitmap_button.h"
#include "dialogs/properties_dialog.h"
#include "dialogs/property_lines.h"
#include "i18n/language.h"

namespace loopsmith {

namespace {

// Half of a non-negative number, rounded with halves to even.
int halfRoundedEven(int d) {
    // Example: d = 7 gives q = 3; d and q are both odd, so the result is 4 (3.5 to even). d = 5
    // gives 2 (2.5 to even), and d = 6 gives 3.
    const int q = d / 2;
    return q + ((d & 1) && (q & 1) ? 1 : 0);
}

// Distance in pixels the mouse must move before BeginDrag starts a drag.
constexpr int kDragThreshold = 2;
// Width in pixels, at either side of the viewport, within which a drag scrolls the strip.
constexpr int kScrollEdge = 16;

}  // namespace

// Centres a w by h picture in area; e.g. an area 100 wide and w = 61 leave 39, halved to 20. A
// picture as wide or as tall as the area fills the whole area.
QRect SmallThumbRect(const QRect& area, int w, int h) {
    if (w >= area.width() || h >= area.height()) return area;
    return QRect(area.left() + halfRoundedEven(area.width() - w), area.top() + halfRoundedEven(area.height() - h), w,
                 h);
}

// dx and dy are measured from the cell's origin; the hit area is the cell's left 17 columns and
// its bottom 19 rows.
bool IsMarkHit(int dx, int dy) {
    const int cell = TFrmLoopsmith::kCellSize;
    // One pixel wider and three taller than the drawn mark.
    return dx >= 0 && dx <= 16 && dy >= cell - 18 && dy <= cell;
}

// --- Records ---

TFrameEntryRec* TFrmLoopsmith::newEntryRec(int32_t frameIndex) {
    // m_entryRecs owns each record, keyed by its own address, and the strip holds only the raw
    // pointer as the entry's user pointer. A new record starts checked.
    auto rec = std::make_unique<TFrameEntryRec>();
    rec->Checked = true;
    rec->FrameIndex = frameIndex;
    TFrameEntryRec* raw = rec.get();
    m_entryRecs.emplace(raw, std::move(rec));
    return raw;
}

void TFrmLoopsmith::releaseEntryRec(int index) {
    // The pointer is read and cleared before the erase, so the strip never keeps the address of a
    // freed record.
    const auto* rec = static_cast<const TFrameEntryRec*>(m_strip.UserPointer(index));
    m_strip.SetUserPointer(index, nullptr);
    m_entryRecs.erase(rec);
}

void TFrmLoopsmith::FreeFrameEntries() {
    // Every user pointer is nulled before all records are dropped at once.
    for (int i = 0; i < m_strip.ImageCount(); ++i) m_strip.SetUserPointer(i, nullptr);
    m_entryRecs.clear();
}

TFrameEntryRec& TFrmLoopsmith::EntryRec(int index) const {
    auto* rec = static_cast<TFrameEntryRec*>(m_strip.UserPointer(index));
    if (rec) return *rec;
    // Never expected: an entry without a record takes part in nothing.
    static TFrameEntryRec orphan;
    // The shared fallback is reset to unchecked on each call, so a change made through it is lost
    // at the next call, and counts and first-checked searches skip it.
    orphan = TFrameEntryRec{.Checked = false};
    return orphan;
}

// -1 means no entry is checked; saving is refused in that case.
int TFrmLoopsmith::FirstCheckedIndex() const {
    for (int i = 0; i < m_strip.ImageCount(); ++i)
        if (EntryRec(i).Checked) return i;
    return -1;
}

int TFrmLoopsmith::CheckedCount() const {
    int count = 0;
    for (int i = 0; i < m_strip.ImageCount(); ++i) count += EntryRec(i).Checked ? 1 : 0;
    return count;
}

int TFrmLoopsmith::CheckedSelectedCount() const {
    int count = 0;
    // Counts only the selected entries, by index.
    for (int32_t i : m_strip.MultiSelectedIndices()) count += EntryRec(i).Checked ? 1 : 0;
    return count;
}

// Every entry goes in, checked or not, each with a copy of its record.
std::vector<TFrameListEntry> TFrmLoopsmith::FrameList() const {
    std::vector<TFrameListEntry> list;
    list.reserve(static_cast<size_t>(m_strip.ImageCount()));
    for (int i = 0; i < m_strip.ImageCount(); ++i)
        list.push_back(TFrameListEntry{m_strip.InfoText(i), m_strip.BottomText(i), EntryRec(i)});
    return list;
}

// k counts the checked entries before index, which is the entry's place among checked entries:
// with 0 checked, 1 unchecked and 2 checked, index 2 gives k = 1. The delay comes from the record,
// the setting and that place.
int TFrmLoopsmith::EntryDelayMsAt(int index) const {
    int k = 0;
    for (int i = 0; i < index; ++i) k += EntryRec(i).Checked ? 1 : 0;
    return EntryDelayMs(EntryRec(index), SpinEditDelayTime->value(), k);
}

// Every change to the list goes through this check: nothing may change while a job runs or the
// animation plays.
bool TFrmLoopsmith::listEditable() const { return m_busy == TBusyKind::None && !IsPlaying(); }

// --- Drawing ---

void TFrmLoopsmith::ThumbViewBeforeImageDrawEx(QPainter& painter, int index, int cellLeft, int cellTop,
                                               QRect& thumbRect) {
    // L and T are the cell's origin in the view. thumbRect is relative to the cell and is replaced
    // by the smaller rectangle the picture takes.
    const int L = cellLeft, T = cellTop;
    const int left = thumbRect.left(), top = thumbRect.top();
    const int right = thumbRect.left() + thumbRect.width(), bottom = thumbRect.top() + thumbRect.height();
    if (m_strip.IsSelected(index)) {
        painter.setPen(QPen(TThumbView::SelectionColor(), 2));
        painter.setBrush(Qt::NoBrush);
        // A 2-pixel frame drawn just outside the thumb marks a selected entry.
        painter.drawRect(QRect(QPoint(L + left - 1, T + top - 1), QPoint(L + right + 1, T + bottom + 1)));
    }
    // Caption band: the 15 rows ending 3 pixels above the thumb's bottom, starting 16 pixels in to
    // leave room for the mark.
    const QRect band(QPoint(L + left + 16, T + bottom - 18), QPoint(L + right - 3, T + bottom - 3));
    const int delayWidth = paintDelay(painter, index, band);
    // The caption gets whatever width the delay text leaves.
    paintCaption(painter, index, band.adjusted(0, 0, -delayWidth, 0));

    // Picture area: the thumb less the caption band at its bottom, in cell coordinates like
    // thumbRect itself.
    const QRect area(left, top, right - left, bottom - kCaptionBand - top);
    thumbRect = SmallThumbRect(area, m_strip.StoredImageWidth(index), m_strip.StoredImageHeight(index));

    const QRect markRect(L + left, T + bottom - 18, kMarkSize, kMarkSize);
    const bool checked = EntryRec(index).Checked;
    const QImage& mark = checked ? m_checkedMark : m_uncheckedMark;
    // An empty image means the skin provides no marks, so a box is drawn instead.
    if (!mark.isNull()) {
        painter.drawImage(markRect, mark);
        return;
    }
    // Without the skin's marks: a plain box, ticked when checked.
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(Qt::white);
    painter.drawRect(markRect.adjusted(1, 1, -2, -2));
    if (checked) {
        painter.setPen(QPen(TThumbView::SelectionColor(), 2));
        painter.drawPolyline(QPolygon({markRect.topLeft() + QPoint(4, 8), markRect.topLeft() + QPoint(7, 11),
                                       markRect.topLeft() + QPoint(12, 4)}));
    }
}

// The delay the entry is saved with, small, at the right of the caption
// band; an entry's own delay is set off in the selection colour. Returns
// the width it took.
int TFrmLoopsmith::paintDelay(QPainter& painter, int index, const QRect& band) {
    QFont small = font();
    // 80% of the window font, never below 6 points.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    painter.setFont(small);
    const QString text = QString::number(EntryDelayMsAt(index)) + QStringLiteral(" ms");
    const int width = QFontMetrics(small).horizontalAdvance(text) + 4;
    // A nonzero DelayMs in the record means the entry has its own delay.
    painter.setPen(EntryRec(index).DelayMs ? TThumbView::SelectionColor() : QColor(Qt::darkGray));
    // The text is right-aligned in the band's rightmost width pixels.
    painter.drawText(band.adjusted(band.width() - width, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     text);
    return width;
}

void TFrmLoopsmith::paintCaption(QPainter& painter, int index, const QRect& band) {
    painter.setFont(font());
    painter.setPen(Qt::black);
    const QString caption = QString::fromStdString(m_strip.BottomText(index));
    // A long name gives way in its middle: its end holds the extension and
    // the frame's number or time, which tell the entries of a file apart.
    painter.drawText(band, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(caption, Qt::ElideMiddle, band.width()));
}

// --- Mouse ---

bool TFrmLoopsmith::ThumbViewMouseDown(QPoint client, Qt::MouseButton button, Qt::MouseButtons /*buttons*/) {
    // i is -1 when the point is not over an entry.
    const int i = ThumbView->ImageAtPosition(client.x(), client.y());
    if (button == Qt::RightButton) {
        // The menu opens over empty space too, with -1 as its index; returning true means the view
        // does nothing else with the click.
        PreparePopupMenu1(i);
        PopupMenu1->popup(ThumbView->viewport()->mapToGlobal(client));
        return true;
    }
    if (button != Qt::LeftButton) return true;
    // Cleared on every left press, so a drag is held back only after a press that toggled a mark.
    m_checkToggled = false;
    if (i < 0) {
        m_strip.DeselectAll();
        return false;
    }
    // Adding the scroll offsets turns viewport coordinates into content coordinates, which are
    // then taken relative to the cell's origin.
    const int dx = client.x() + ThumbView->HorizontalScrollPosition() - m_strip.CellOriginX(i);
    const int dy = client.y() + ThumbView->VerticalScrollPosition() - m_strip.CellOriginY(i);
    // Returning false lets the view select as usual.
    if (!IsMarkHit(dx, dy)) return false;
    // A mark is never a place to start selecting or dragging from.
    if (!listEditable()) return true;
    m_checkToggled = true;
    // Each toggle of a mark becomes its own undo step.
    TStripState before = StripState();
    EntryRec(i).Checked = !EntryRec(i).Checked;
    RecordStripChange(QStringLiteral("Check"), std::move(before));
    m_strip.Update();
    UpdatePreview(CheckBoxShowPrev->isChecked());
    return true;
}

void TFrmLoopsmith::ThumbViewMouseMove(QPoint client, Qt::MouseButtons buttons) {
    // A drag starts only while the left button is held after a press that did not toggle a mark,
    // with the list editable, no drag already running and something selected.
    if (!m_checkToggled && (buttons & Qt::LeftButton) && listEditable() && !ThumbView->IsDragging() &&
        m_strip.MultiSelectedCount() > 0) {
        // Selecting is turned off for the drag; ThumbViewEndDrag turns it back on.
        ThumbView->SetMouseInteraction(TMouseInteraction::None);
        ThumbView->BeginDrag(false, kDragThreshold);
    }
    const int i = ThumbView->ImageAtPosition(client.x(), client.y());
    // The hint shows the entry's InfoText and is hidden over empty space.
    if (i >= 0) ThumbView->SetHintText(QString::fromStdString(m_strip.InfoText(i)));
    ThumbView->SetShowHint(i >= 0);
}

bool TFrmLoopsmith::ThumbViewDragOver(int insertingPoint, int clientX) {
    if (m_strip.MultiSelectedCount() == 0 || !listEditable()) return false;
    const int width = ThumbView->viewport()->width();
    if (clientX <= kScrollEdge) {
        // Near the left edge the direction is 1, and TimerScrTimer lowers the scroll position by
        // one cell per tick; near the right edge it is -1 and the position rises. Between the
        // edges the timer stops.
        m_dragScrollDir = 1;
        TimerScr->start();
    } else if (clientX >= width - kScrollEdge) {
        m_dragScrollDir = -1;
        TimerScr->start();
    } else {
        TimerScr->stop();
    }
    // A drop onto a selected entry is refused; a drop past the last entry is allowed.
    return insertingPoint >= m_strip.ImageCount() || !m_strip.IsSelected(insertingPoint);
}

void TFrmLoopsmith::ThumbViewDragDrop(int insertingPoint) {
    if (!listEditable()) return;
    TStripState before = StripState();
    m_strip.MoveSelectedImagesTo(insertingPoint);
    // The move is one undo step.
    RecordStripChange(QStringLiteral("Move"), std::move(before));
    UpdatePreview(CheckBoxShowPrev->isChecked());
}

void TFrmLoopsmith::ThumbViewEndDrag() {
    // The timer is stopped here too, so scrolling never outlives the drag.
    TimerScr->stop();
    ThumbView->EndDrag();
    ThumbView->SetMouseInteraction(TMouseInteraction::Select);
}

void TFrmLoopsmith::TimerScrTimer() {
    ThumbView->SetHorizontalScrollPosition(ThumbView->HorizontalScrollPosition() - kCellSize * m_dragScrollDir);
}

// --- Menus ---

void TFrmLoopsmith::PreparePopupMenu1(int index) {
    // The index travels in the actions' data, so each handler acts on the entry that was
    // right-clicked; it may be -1.
    m_menuIndex = index;
    PM_GetSize->setData(index);
    PM_Properties->setData(index);
    updateActions();
}

void TFrmLoopsmith::BtnDelImagesClick() {
    updateActions();
    PopupMenu2->popup(BtnDelImages->mapToGlobal(QPoint(0, BtnDelImages->height())));
}

// Records one undo step even when no mark changes.
void TFrmLoopsmith::setCheckedWhere(bool checked, bool selectedOnly) {
    if (!listEditable()) return;
    TStripState before = StripState();
    if (selectedOnly) {
        for (int32_t i : m_strip.MultiSelectedIndices()) EntryRec(i).Checked = checked;
    } else {
        for (int i = 0; i < m_strip.ImageCount(); ++i) EntryRec(i).Checked = checked;
    }
    RecordStripChange(QStringLiteral("Check"), std::move(before));
    m_strip.Update();
    UpdatePreview(CheckBoxShowPrev->isChecked());
}

void TFrmLoopsmith::PM_CheckAllClick() { setCheckedWhere(true, false); }
void TFrmLoopsmith::PM_CheckSelClick() { setCheckedWhere(true, true); }
void TFrmLoopsmith::PM_UncheckAllClick() { setCheckedWhere(false, false); }
void TFrmLoopsmith::PM_UncheckSelClick() { setCheckedWhere(false, true); }

void TFrmLoopsmith::ToggleSelectedChecks() {
    if (!listEditable() || m_strip.MultiSelectedCount() == 0) return;
    TStripState before = StripState();
    // Each selected mark is flipped on its own, so a mixed selection stays mixed.
    for (int32_t i : m_strip.MultiSelectedIndices()) EntryRec(i).Checked = !EntryRec(i).Checked;
    RecordStripChange(QStringLiteral("Check"), std::move(before));
    m_strip.Update();
    UpdatePreview(CheckBoxShowPrev->isChecked());
}

// Runs from the end so that a deletion never moves an index still to be visited. Callers check
// listEditable first.
void TFrmLoopsmith::removeWhere(bool checked) {
    TStripState before = StripState();
    m_strip.LockUpdate();
    for (int i = m_strip.ImageCount() - 1; i >= 0; --i) {
        if (EntryRec(i).Checked != checked) continue;
        // The record must be released first, because the release reads the user pointer at i.
        releaseEntryRec(i);
        m_strip.DeleteImage(i);
    }
    m_strip.UnlockUpdate();
    RecordStripChange(QStringLiteral("Remove"), std::move(before));
    UpdatePreview(CheckBoxShowPrev->isChecked());
}

void TFrmLoopsmith::PM_RemoveCheckedClick() {
    if (listEditable() && AskYesNo(this, Msg("MS_MsgTitle_1"), Msg("MS_Msg_3"))) removeWhere(true);
}

void TFrmLoopsmith::PM_RemoveUncheckedClick() {
    if (listEditable() && AskYesNo(this, Msg("MS_MsgTitle_1"), Msg("MS_Msg_4"))) removeWhere(false);
}

void TFrmLoopsmith::PM_RemoveAllClick() {
    if (!listEditable() || !AskYesNo(this, Msg("MS_MsgTitle_1"), Msg("MS_Msg_1"))) return;
    TStripState before = StripState();
    // Records are freed before the entries go.
    FreeFrameEntries();
    m_strip.Clear();
    RecordStripChange(QStringLiteral("Remove"), std::move(before));
    UpdatePreview(CheckBoxShowPrev->isChecked());
}

void TFrmLoopsmith::RemoveSelected() {
    if (!listEditable() || m_strip.MultiSelectedCount() == 0) return;
    if (!AskYesNo(this, Msg("MS_MsgTitle_1"), Msg("MS_Msg_8"))) return;
    std::vector<int32_t> doomed = m_strip.MultiSelectedIndices();
    // Highest index first, so each deletion leaves the remaining lower indices valid.
    std::sort(doomed.rbegin(), doomed.rend());
    TStripState before = StripState();
    m_strip.LockUpdate();
    for (int32_t i : doomed) {
        releaseEntryRec(i);
        m_strip.DeleteImage(i);
    }
    m_strip.UnlockUpdate();
    RecordStripChange(QStringLiteral("Remove"), std::move(before));
    UpdatePreview(CheckBoxShowPrev->isChecked());
}

void TFrmLoopsmith::PM_GetSizeClick() {
    // The range check turns away -1 from a click on empty space and an index the list no longer
    // has.
    const int index = PM_GetSize->data().toInt();
    if (index < 0 || index >= m_strip.ImageCount()) return;
    if (AskYesNo(this, Msg("MS_MsgTitle_1"), Msg("MS_Msg_5"))) GetSizeFromEntry(index);
}

// The file is read on a worker (a video's open can take seconds); the
// dialog comes up once the read is done.
void TFrmLoopsmith::PM_PropertiesClick() {
    const int index = PM_Properties->data().toInt();
    // Only one properties read runs at a time; m_propertiesJob is set until that read finishes.
    if (index < 0 || index >= m_strip.ImageCount() || m_propertiesJob) return;
    const QString path = QString::fromStdString(m_strip.InfoText(index));
    const int32_t frameIndex = EntryRec(index).FrameIndex;
    // Shared, so the worker fills the same object that the finish callback then shows.
    auto properties = std::make_shared<TFileProperties>();
    startRead(
        m_propertiesJob,
        [properties, path, frameIndex](const std::atomic<bool>* cancel) {
            *properties = ReadFileProperties(path, frameIndex, cancel);
        },
        [this, properties, path, frameIndex] { ShowFileProperties(path, frameIndex, *properties, this); });
}

void TFrmLoopsmith::startRead(std::unique_ptr<TReadJob>& slot, std::function<void(const std::atomic<bool>*)> read,
                              std::function<void()> apply) {
    // slot is captured by reference, so it must outlive the job; here it is a member of the
    // window.
    slot = std::make_unique<TReadJob>(std::move(read));
    connect(slot.get(), &TReadJob::Finished, this, [this, &slot, apply = std::move(apply)] {
        // The job is still delivering this very signal.
        slot.release()->deleteLater();
        updateActions();
        apply();
    });
    slot->Start();
    // Refreshes the actions so they show that the read is running.
    updateActions();
}

}  // namespace loopsmith

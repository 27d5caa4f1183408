#pragma once
// The keys of a language file's "Messages" section, in the order the message
// table reads them. Every language file gives each of them a text; the
// program has no built-in texts, so a missing key shows as an empty text.

#include <array>
#include <string_view>

namespace loopsmith {

inline constexpr std::string_view kMessagesSection = "Messages";

inline constexpr std::array<std::string_view, 69> kMessageKeys = {
    // Properties dialog: group headings and line labels.
    "MS_Pro_1", "MS_Pro_2", "MS_Pro_3", "MS_Pro_4", "MS_Pro_5", "MS_Pro_6", "MS_Pro_7", "MS_Pro_8", "MS_Pro_9",
    "MS_Pro_10", "MS_Pro_11", "MS_Pro_12", "MS_Pro_13", "MS_Pro_14", "MS_Pro_15", "MS_Pro_16", "MS_Pro_17",
    "MS_Pro_18", "MS_Pro_19", "MS_Pro_20",
    // The size modes Stretch, Fit, Cut.
    "MS_Opt_Size_1", "MS_Opt_Size_2", "MS_Opt_Size_3",
    // The play button while stopped and while playing.
    "MS_Btn_Play", "MS_Btn_Stop",
    // Title line of the properties dialog.
    "MS_Caption_1",
    // Titles of the questions and of the notice on saving nothing.
    "MS_MsgTitle_1", "MS_MsgTitle_2",
    // Remove all; nothing checked to save; remove checked; remove unchecked;
    // take size and delay from an entry.
    "MS_Msg_1", "MS_Msg_2", "MS_Msg_3", "MS_Msg_4", "MS_Msg_5",
    // Cancel button of the progress panel.
    "MS_Btn_Cancel",
    // Title of error boxes.
    "MS_MsgTitle_3",
    // The export failed: %1 = the reason.
    "MS_Msg_6",
    // Checked frames skipped by the export: %1 = how many, %2 = the first
    // reasons, one per line.
    "MS_Msg_7",
    // Remove the selected entries (Delete key)?
    "MS_Msg_8",
    // Skin files missing or unreadable: %1 = their names.
    "MS_Msg_9",
    // After a failed save, what was written: nothing, and the file already
    // at the target (%1 = its name) is untouched; or nothing, no file there.
    "MS_Msg_10", "MS_Msg_11",
    // The settings file could not be written: %1 = the reason.
    "MS_Msg_12",
    // File dialog filter descriptions, without patterns: the window appends
    // " (*.gif ...)" itself, so translations never carry patterns.
    "MS_Filter_All", "MS_Filter_Images", "MS_Filter_Video", "MS_Filter_Any", "MS_Save_Filter",
    // Why a file could not be read, one per kind of failure in the order of
    // TReadError (missing, folder, empty, cannot open, unknown format,
    // truncated, damaged, unsupported, no such frame, too large, too slow,
    // cancelled); the library's own detail follows in English.
    "MS_Read_1", "MS_Read_2", "MS_Read_3", "MS_Read_4", "MS_Read_5", "MS_Read_6", "MS_Read_7", "MS_Read_8",
    "MS_Read_9", "MS_Read_10", "MS_Read_11", "MS_Read_12",
    // The add's summary: %1 = one line per file; a file added in part: %1
    // of %2 frames.
    "MS_Add_1", "MS_Add_2",
    // Playback with nothing readable (%1 = reasons); with some entries left
    // out (%1 = how many, %2 = reasons).
    "MS_Play_1", "MS_Play_2",
    // Save with nothing readable (%1 = how many checked, %2 = reasons); what
    // a save in part wrote (%1 of %2 frames).
    "MS_Save_1", "MS_Save_2",
    // The speed command's question.
    "MS_Speed_1",
    // The status after a save: %1 frames, %2 file size, %3 seconds; for a
    // single frame, %1 file size, %2 seconds.
    "MS_Save_3", "MS_Save_4",
    // The loop count's word for 0: the animation loops forever.
    "MS_Loop_1",
};

}  // namespace loopsmith

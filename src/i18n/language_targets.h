#pragma once
// The window lines every language file gives: per window section, the
// targets ("Component.Property", or a property of the window itself) that a
// translation must set. With kMessageKeys this is the whole of a language
// file; one that leaves a target out would keep the previous language's text
// on that control after a switch.

#include <array>
#include <string_view>

namespace loopsmith {

struct TWindowTarget {
    std::string_view Section;  // the window's objectName
    std::string_view Target;
};

inline constexpr std::array kWindowTargets = {
    // The main window.
    TWindowTarget{"FrmLoopsmith", "Caption"},
    TWindowTarget{"FrmLoopsmith", "LabelLanguage.Caption"},
    TWindowTarget{"FrmLoopsmith", "BtnSysMinSize.Hint"},
    TWindowTarget{"FrmLoopsmith", "BtnSysClose.Hint"},
    TWindowTarget{"FrmLoopsmith", "BtnAddImages.Caption"},
    TWindowTarget{"FrmLoopsmith", "BtnAddImages.Hint"},
    TWindowTarget{"FrmLoopsmith", "BtnDelImages.Caption"},
    TWindowTarget{"FrmLoopsmith", "BtnDelImages.Hint"},
    TWindowTarget{"FrmLoopsmith", "LabelWait.Caption"},
    TWindowTarget{"FrmLoopsmith", "CheckBoxShowPrev.Caption"},
    TWindowTarget{"FrmLoopsmith", "BtnPlay.Caption"},
    TWindowTarget{"FrmLoopsmith", "BtnPlay.Hint"},
    TWindowTarget{"FrmLoopsmith", "LabelOption.Caption"},
    TWindowTarget{"FrmLoopsmith", "LabelWidth.Caption"},
    TWindowTarget{"FrmLoopsmith", "LabelHeight.Caption"},
    TWindowTarget{"FrmLoopsmith", "CheckBoxLockS.Caption"},
    TWindowTarget{"FrmLoopsmith", "LabelDelayTime.Caption"},
    TWindowTarget{"FrmLoopsmith", "LabelSec.Caption"},
    TWindowTarget{"FrmLoopsmith", "RadioGroupSize.Items"},
    TWindowTarget{"FrmLoopsmith", "CheckBoxRemveAC.Caption"},
    TWindowTarget{"FrmLoopsmith", "LabelQuality.Caption"},
    TWindowTarget{"FrmLoopsmith", "ComboBoxQuality.Items"},
    TWindowTarget{"FrmLoopsmith", "ComboBoxQuality.Hint"},
    TWindowTarget{"FrmLoopsmith", "LabelLoop.Caption"},
    TWindowTarget{"FrmLoopsmith", "SpinEditLoop.Hint"},
    TWindowTarget{"FrmLoopsmith", "LabelBtnSave.Caption"},
    TWindowTarget{"FrmLoopsmith", "BtnSave.Hint"},
    TWindowTarget{"FrmLoopsmith", "PM_CheckAll.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_CheckSel.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_UncheckAll.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_UncheckSel.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_RemoveChecked.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_RemoveUnchecked.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_RemoveAll.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_GetSize.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Properties.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_RemoveChecked2.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_RemoveUnchecked2.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_RemoveAll2.Caption"},
    // Strip commands.
    TWindowTarget{"FrmLoopsmith", "PM_Undo.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Redo.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Reverse.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_YoYo.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Duplicate.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Speed.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Dedup.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_TrimIdle.Caption"},
    // The language menu: each language's own name, the same in every file.
    TWindowTarget{"FrmLoopsmith", "PM_English.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Spanish.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_German.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Italian.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_French.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Chinese.Caption"},
    TWindowTarget{"FrmLoopsmith", "PM_Japanese.Caption"},
    // The add-mode dialog.
    TWindowTarget{"FrmAddImage", "Caption"},
    TWindowTarget{"FrmAddImage", "Label1.Caption"},
    TWindowTarget{"FrmAddImage", "RadioButton1.Caption"},
    TWindowTarget{"FrmAddImage", "RadioButton3.Caption"},
    TWindowTarget{"FrmAddImage", "RadioButton2.Caption"},
    TWindowTarget{"FrmAddImage", "BtnOk.Caption"},
    TWindowTarget{"FrmAddImage", "BtnCancel.Caption"},
    TWindowTarget{"FrmAddImage", "BtnSysClose.Hint"},
    // The properties dialog.
    TWindowTarget{"FrmPro", "Caption"},
    TWindowTarget{"FrmPro", "BtnOk.Caption"},
    TWindowTarget{"FrmPro", "BtnSysClose.Hint"},
};

}  // namespace loopsmith

; Loopsmith user interface texts: English. UTF-8.
; [Messages] holds the texts the program shows from code; every other section
; is named after a window and sets its controls' properties by name:
; Component.Caption, .Hint, .Items (separated by ||), .Left, .Top, .Width,
; .Height; a property without a component belongs to the window itself.

[Messages]
MS_Pro_1=General
MS_Pro_2=File name
MS_Pro_3=File type
MS_Pro_4=File size
MS_Pro_5=Created
MS_Pro_6=Last accessed
MS_Pro_7=Last modified
MS_Pro_8=Image
MS_Pro_9=Width
MS_Pro_10=Height
MS_Pro_11=Frames
MS_Pro_12=Description
MS_Pro_13=Artist
MS_Pro_14=Title
MS_Pro_15=Comment
MS_Pro_16=Author
MS_Pro_17=Keywords
MS_Pro_18=Subject
MS_Pro_19=Frame index
MS_Pro_20=Delay time
MS_Opt_Size_1=Stretch
MS_Opt_Size_2=Fit
MS_Opt_Size_3=Cut
MS_Btn_Play=Play animation
MS_Btn_Stop=Stop animation
MS_Caption_1=Properties
MS_MsgTitle_1=Confirm
MS_MsgTitle_2=Information
MS_Msg_1=Do you want to remove all images from the list?
MS_Msg_2=No image is checked. Check the images you want to save first.
MS_Msg_3=Do you want to remove all checked images from the list?
MS_Msg_4=Do you want to remove all unchecked images from the list?
MS_Msg_5=Do you want to use the size and delay time of this image for the animation?
MS_Btn_Cancel=Cancel
MS_MsgTitle_3=Error
MS_Msg_6=The animation could not be saved: %1
MS_Msg_7=%1 checked image(s) could not be read and were left out of the animation. %2
MS_Msg_8=Do you want to remove the selected images from the list?
MS_Msg_9=These skin files are missing or cannot be read: %1. The window is drawn without them.
MS_Msg_10=Nothing was written: %1 is as it was before.
MS_Msg_11=Nothing was written.
MS_Msg_12=The settings could not be saved: %1
MS_Filter_All=All supported files
MS_Filter_Images=Image files
MS_Filter_Video=Video files
MS_Filter_Any=All files
MS_Save_Filter=GIF Image
MS_Read_1=the file does not exist
MS_Read_2=this is a folder, not a file
MS_Read_3=the file is empty
MS_Read_4=the file cannot be opened
MS_Read_5=the file is not in a format this program reads
MS_Read_6=the file ends too early
MS_Read_7=the file is damaged
MS_Read_8=this variant of the format is not supported
MS_Read_9=the file has no such frame
MS_Read_10=the picture is too large
MS_Read_11=reading the file took too long
MS_Read_12=cancelled
MS_Add_1=These files could not be added, or not all of their frames:%1
MS_Add_2=%1 of %2 frames added
MS_Play_1=The animation cannot be played: none of the checked images could be read.%1
MS_Play_2=%1 checked image(s) could not be read and are left out of the playback.%2
MS_Save_1=Nothing was saved: none of the %1 checked images could be read.%2
MS_Save_2=%1 of %2 frames were saved.
MS_Speed_1=How many times as fast? (0.5 = half as fast)
MS_Save_3=Saved %1 frames, %2, in %3 s
MS_Save_4=Saved 1 frame, %1, in %2 s
MS_Loop_1=forever

[FrmLoopsmith]
Caption=Loopsmith
LabelLanguage.Caption=>> Language
BtnSysMinSize.Hint=Minimize
BtnSysClose.Hint=Close
BtnAddImages.Caption=Add image files
BtnAddImages.Hint=Add image or video files (Ctrl+O)
BtnDelImages.Caption=Remove images
BtnDelImages.Hint=Remove images (Delete removes the selected ones)
LabelWait.Caption=Processing......
CheckBoxShowPrev.Caption=Show preview
BtnPlay.Caption=Play animation
BtnPlay.Hint=Play the checked images as an animation
LabelOption.Caption=Options
LabelWidth.Caption=Width
LabelHeight.Caption=Height
CheckBoxLockS.Caption=Lock scale
LabelDelayTime.Caption=Delay time
LabelSec.Caption=msec
RadioGroupSize.Items=Stretch||Fit||Cut
CheckBoxRemveAC.Caption=Remove alpha channel
LabelQuality.Caption=Quality
ComboBoxQuality.Items=Standard||High||Small
ComboBoxQuality.Hint=Standard: the classic encoding. High: better colours that stay steady from frame to frame. Small: a smaller file for a little less picture quality.
LabelLoop.Caption=Loop
SpinEditLoop.Hint=How many times the saved animation plays; forever (0) repeats it without end
LabelBtnSave.Caption=Save as
BtnSave.Hint=Save as animated GIF (Ctrl+S)
PM_CheckAll.Caption=Check all images
PM_CheckSel.Caption=Check selected images
PM_UncheckAll.Caption=Uncheck all images
PM_UncheckSel.Caption=Uncheck selected images
PM_RemoveChecked.Caption=Remove checked images
PM_RemoveUnchecked.Caption=Remove unchecked images
PM_RemoveAll.Caption=Remove all images
PM_GetSize.Caption=Get Size and Delay time
PM_Properties.Caption=Properties
PM_RemoveChecked2.Caption=Remove checked images
PM_RemoveUnchecked2.Caption=Remove unchecked images
PM_RemoveAll2.Caption=Remove all images
PM_Undo.Caption=Undo
PM_Redo.Caption=Redo
PM_Reverse.Caption=Reverse
PM_YoYo.Caption=Yo-yo (play back and forth)
PM_Duplicate.Caption=Duplicate
PM_Speed.Caption=Speed...
PM_Dedup.Caption=Remove duplicate frames
PM_TrimIdle.Caption=Trim idle ends
PM_English.Caption=English
PM_Spanish.Caption=Español
PM_German.Caption=Deutsch
PM_Italian.Caption=Italiano
PM_French.Caption=Français
PM_Chinese.Caption=中文
PM_Japanese.Caption=日本語

[FrmAddImage]
Caption=Add image files
Label1.Caption=How do you want to add image files?
RadioButton1.Caption=Append at the end of the list
RadioButton3.Caption=Replace the original images
RadioButton2.Caption=Insert at ...
BtnOk.Caption=&Ok
BtnCancel.Caption=&Cancel
BtnSysClose.Hint=Close

[FrmPro]
Caption=Properties
BtnOk.Caption=&Ok
BtnSysClose.Hint=Close

; Loopsmith user interface texts: Chinese. UTF-8.
; [Messages] holds the texts the program shows from code; every other section
; is named after a window and sets its controls' properties by name:
; Component.Caption, .Hint, .Items (separated by ||), .Left, .Top, .Width,
; .Height; a property without a component belongs to the window itself.

[Messages]
MS_Pro_1=常规
MS_Pro_2=文件名
MS_Pro_3=文件类型
MS_Pro_4=文件大小
MS_Pro_5=创建时间
MS_Pro_6=访问时间
MS_Pro_7=修改时间
MS_Pro_8=图像
MS_Pro_9=宽度
MS_Pro_10=高度
MS_Pro_11=帧数
MS_Pro_12=描述
MS_Pro_13=艺术家
MS_Pro_14=标题
MS_Pro_15=备注
MS_Pro_16=作者
MS_Pro_17=关键字
MS_Pro_18=主题
MS_Pro_19=帧序号
MS_Pro_20=延迟时间
MS_Opt_Size_1=拉伸
MS_Opt_Size_2=适应
MS_Opt_Size_3=裁剪
MS_Btn_Play=播放动画
MS_Btn_Stop=停止动画
MS_Caption_1=属性
MS_MsgTitle_1=确认
MS_MsgTitle_2=提示
MS_Msg_1=确实要从列表中移除所有图像吗？
MS_Msg_2=没有勾选任何图像。请先勾选要保存的图像。
MS_Msg_3=确实要从列表中移除所有已勾选的图像吗？
MS_Msg_4=确实要从列表中移除所有未勾选的图像吗？
MS_Msg_5=要将此图像的尺寸和延迟时间用于动画吗？
MS_Btn_Cancel=取消
MS_MsgTitle_3=错误
MS_Msg_6=无法保存动画：%1
MS_Msg_7=有 %1 个已勾选的图像无法读取，已从动画中略去。%2
MS_Msg_8=确实要从列表中移除所选图像吗？
MS_Msg_9=以下皮肤文件缺失或无法读取：%1。窗口将在没有这些文件的情况下绘制。
MS_Msg_10=未写入任何内容：%1 保持原样。
MS_Msg_11=未写入任何内容。
MS_Msg_12=无法保存设置：%1
MS_Filter_All=所有支持的文件
MS_Filter_Images=图像文件
MS_Filter_Video=视频文件
MS_Filter_Any=所有文件
MS_Save_Filter=GIF 图像
MS_Read_1=文件不存在
MS_Read_2=这是文件夹，不是文件
MS_Read_3=文件为空
MS_Read_4=无法打开文件
MS_Read_5=本程序无法读取该文件的格式
MS_Read_6=文件提前结束
MS_Read_7=文件已损坏
MS_Read_8=不支持该格式的这种变体
MS_Read_9=文件中没有该帧
MS_Read_10=图片太大
MS_Read_11=读取文件耗时过长
MS_Read_12=已取消
MS_Add_1=以下文件无法添加，或未能添加全部帧：%1
MS_Add_2=已添加 %2 帧中的 %1 帧
MS_Play_1=无法播放动画：所有勾选的图片都无法读取。%1
MS_Play_2=%1 张勾选的图片无法读取，未包含在播放中。%2
MS_Save_1=未保存任何内容：%1 张勾选的图片都无法读取。%2
MS_Save_2=已保存 %2 帧中的 %1 帧。
MS_Speed_1=加快多少倍？（0.5 = 减慢一半）
MS_Save_3=已保存 %1 帧，%2，用时 %3 秒
MS_Save_4=已保存 1 帧，%1，用时 %2 秒
MS_Loop_1=无限

[FrmLoopsmith]
Caption=循环工匠
LabelLanguage.Caption=>> 语言
BtnSysMinSize.Hint=最小化
BtnSysClose.Hint=关闭
BtnAddImages.Caption=添加图像
BtnAddImages.Hint=添加图像或视频文件 (Ctrl+O)
BtnDelImages.Caption=移除图像
BtnDelImages.Hint=移除图像（按 Delete 键移除所选图像）
LabelWait.Caption=正在处理......
CheckBoxShowPrev.Caption=显示预览
BtnPlay.Caption=播放动画
BtnPlay.Hint=将已勾选的图像作为动画播放
LabelOption.Caption=选项
LabelWidth.Caption=宽度
LabelHeight.Caption=高度
CheckBoxLockS.Caption=锁定比例
LabelDelayTime.Caption=延迟时间
LabelSec.Caption=毫秒
RadioGroupSize.Items=拉伸||适应||裁剪
CheckBoxRemveAC.Caption=移除 Alpha 通道
LabelQuality.Caption=质量
ComboBoxQuality.Items=标准||高||小
ComboBoxQuality.Hint=标准：经典编码。高：颜色更好，帧与帧之间保持稳定。小：以少许画质换取更小的文件。
LabelLoop.Caption=循环
SpinEditLoop.Hint=保存的动画播放的次数；无限（0）表示一直循环播放
LabelBtnSave.Caption=另存为
BtnSave.Hint=另存为 GIF 动画 (Ctrl+S)
PM_CheckAll.Caption=勾选所有图像
PM_CheckSel.Caption=勾选所选图像
PM_UncheckAll.Caption=取消勾选所有图像
PM_UncheckSel.Caption=取消勾选所选图像
PM_RemoveChecked.Caption=移除已勾选的图像
PM_RemoveUnchecked.Caption=移除未勾选的图像
PM_RemoveAll.Caption=移除所有图像
PM_GetSize.Caption=使用此图像的尺寸和延迟时间
PM_Properties.Caption=属性
PM_RemoveChecked2.Caption=移除已勾选的图像
PM_RemoveUnchecked2.Caption=移除未勾选的图像
PM_RemoveAll2.Caption=移除所有图像
PM_Undo.Caption=撤销
PM_Redo.Caption=重做
PM_Reverse.Caption=倒序
PM_YoYo.Caption=往返播放
PM_Duplicate.Caption=复制
PM_Speed.Caption=速度...
PM_Dedup.Caption=删除重复帧
PM_TrimIdle.Caption=裁掉首尾静止部分
PM_English.Caption=English
PM_Spanish.Caption=Español
PM_German.Caption=Deutsch
PM_Italian.Caption=Italiano
PM_French.Caption=Français
PM_Chinese.Caption=中文
PM_Japanese.Caption=日本語

[FrmAddImage]
Caption=添加图像文件
Label1.Caption=您希望如何添加图像文件？
RadioButton1.Caption=追加到列表末尾
RadioButton3.Caption=替换原有图像
RadioButton2.Caption=插入到...
BtnOk.Caption=确定(&O)
BtnCancel.Caption=取消(&C)
BtnSysClose.Hint=关闭

[FrmPro]
Caption=属性
BtnOk.Caption=确定(&O)
BtnSysClose.Hint=关闭

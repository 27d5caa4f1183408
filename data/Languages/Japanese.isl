; Loopsmith user interface texts: Japanese. UTF-8.
; [Messages] holds the texts the program shows from code; every other section
; is named after a window and sets its controls' properties by name:
; Component.Caption, .Hint, .Items (separated by ||), .Left, .Top, .Width,
; .Height; a property without a component belongs to the window itself.

[Messages]
MS_Pro_1=全般
MS_Pro_2=ファイル名
MS_Pro_3=ファイルの種類
MS_Pro_4=ファイルサイズ
MS_Pro_5=作成日時
MS_Pro_6=アクセス日時
MS_Pro_7=更新日時
MS_Pro_8=画像
MS_Pro_9=幅
MS_Pro_10=高さ
MS_Pro_11=フレーム数
MS_Pro_12=説明
MS_Pro_13=アーティスト
MS_Pro_14=タイトル
MS_Pro_15=コメント
MS_Pro_16=作成者
MS_Pro_17=キーワード
MS_Pro_18=件名
MS_Pro_19=フレーム番号
MS_Pro_20=遅延時間
MS_Opt_Size_1=伸縮
MS_Opt_Size_2=全体表示
MS_Opt_Size_3=切り抜き
MS_Btn_Play=再生
MS_Btn_Stop=停止
MS_Caption_1=プロパティ
MS_MsgTitle_1=確認
MS_MsgTitle_2=情報
MS_Msg_1=リストからすべての画像を削除しますか？
MS_Msg_2=チェックされた画像がありません。保存する画像を先にチェックしてください。
MS_Msg_3=チェックされたすべての画像をリストから削除しますか？
MS_Msg_4=チェックされていないすべての画像をリストから削除しますか？
MS_Msg_5=この画像のサイズと遅延時間をアニメーションに使用しますか？
MS_Btn_Cancel=キャンセル
MS_MsgTitle_3=エラー
MS_Msg_6=アニメーションを保存できませんでした: %1
MS_Msg_7=チェックされた画像のうち %1 個を読み込めなかったため、アニメーションから除外しました。%2
MS_Msg_8=選択した画像をリストから削除しますか？
MS_Msg_9=次のスキン ファイルが見つからないか、読み込めません: %1。ウィンドウはこれらを使わずに描画されます。
MS_Msg_10=何も書き込まれていません。%1 は元のままです。
MS_Msg_11=何も書き込まれていません。
MS_Msg_12=設定を保存できませんでした: %1
MS_Filter_All=サポートされているすべてのファイル
MS_Filter_Images=画像ファイル
MS_Filter_Video=ビデオ ファイル
MS_Filter_Any=すべてのファイル
MS_Save_Filter=GIF 画像
MS_Read_1=ファイルが存在しません
MS_Read_2=これはファイルではなくフォルダーです
MS_Read_3=ファイルが空です
MS_Read_4=ファイルを開けません
MS_Read_5=このプログラムが読める形式のファイルではありません
MS_Read_6=ファイルが途中で終わっています
MS_Read_7=ファイルが壊れています
MS_Read_8=この形式のこの種類には対応していません
MS_Read_9=ファイルにそのフレームがありません
MS_Read_10=画像が大きすぎます
MS_Read_11=ファイルの読み込みに時間がかかりすぎました
MS_Read_12=キャンセルしました
MS_Add_1=次のファイルは追加できなかったか、一部のフレームしか追加できませんでした:%1
MS_Add_2=%2 フレーム中 %1 フレームを追加
MS_Play_1=アニメーションを再生できません: チェックした画像をどれも読み込めませんでした。%1
MS_Play_2=チェックした画像のうち %1 枚を読み込めなかったため、再生から除きました。%2
MS_Save_1=何も保存されませんでした: チェックした %1 枚の画像をどれも読み込めませんでした。%2
MS_Save_2=%2 フレーム中 %1 フレームを保存しました。
MS_Speed_1=何倍速にしますか？（0.5 = 半分の速さ）
MS_Save_3=%1 フレームを保存しました（%2、%3 秒）
MS_Save_4=1 フレームを保存しました（%1、%2 秒）
MS_Loop_1=無限

[FrmLoopsmith]
Caption=Loopsmith
LabelLanguage.Caption=>> 言語
BtnSysMinSize.Hint=最小化
BtnSysClose.Hint=閉じる
BtnAddImages.Caption=画像の追加
BtnAddImages.Hint=画像ファイルまたはビデオ ファイルを追加 (Ctrl+O)
BtnDelImages.Caption=画像の削除
BtnDelImages.Hint=画像を削除 (Delete キーで選択した画像を削除)
LabelWait.Caption=処理中......
CheckBoxShowPrev.Caption=プレビュー
BtnPlay.Caption=再生
BtnPlay.Hint=チェックした画像をアニメーションとして再生
LabelOption.Caption=オプション
LabelWidth.Caption=幅
LabelHeight.Caption=高さ
CheckBoxLockS.Caption=比率を固定
LabelDelayTime.Caption=遅延時間
LabelSec.Caption=ミリ秒
RadioGroupSize.Items=伸縮||全体表示||切り抜き
CheckBoxRemveAC.Caption=αチャンネルを削除
LabelQuality.Caption=品質
ComboBoxQuality.Items=標準||高||小
ComboBoxQuality.Hint=標準: 従来のエンコード。高: フレーム間で安定した、より良い色。小: 画質を少し犠牲にしてファイルを小さくします。
LabelLoop.Caption=ループ
SpinEditLoop.Hint=保存したアニメーションを再生する回数。無限（0）は繰り返し再生し続けます
LabelBtnSave.Caption=名前を付けて保存
BtnSave.Hint=アニメーション GIF として保存 (Ctrl+S)
PM_CheckAll.Caption=すべての画像をチェック
PM_CheckSel.Caption=選択した画像をチェック
PM_UncheckAll.Caption=すべての画像のチェックを外す
PM_UncheckSel.Caption=選択した画像のチェックを外す
PM_RemoveChecked.Caption=チェックした画像を削除
PM_RemoveUnchecked.Caption=チェックしていない画像を削除
PM_RemoveAll.Caption=すべての画像を削除
PM_GetSize.Caption=この画像のサイズと遅延時間を使用
PM_Properties.Caption=プロパティ
PM_RemoveChecked2.Caption=チェックした画像を削除
PM_RemoveUnchecked2.Caption=チェックしていない画像を削除
PM_RemoveAll2.Caption=すべての画像を削除
PM_Undo.Caption=元に戻す
PM_Redo.Caption=やり直し
PM_Reverse.Caption=逆順
PM_YoYo.Caption=往復再生
PM_Duplicate.Caption=複製
PM_Speed.Caption=速度...
PM_Dedup.Caption=重複フレームを削除
PM_TrimIdle.Caption=前後の静止部分を削除
PM_English.Caption=English
PM_Spanish.Caption=Español
PM_German.Caption=Deutsch
PM_Italian.Caption=Italiano
PM_French.Caption=Français
PM_Chinese.Caption=中文
PM_Japanese.Caption=日本語

[FrmAddImage]
Caption=画像ファイルの追加
Label1.Caption=画像ファイルをどのように追加しますか？
RadioButton1.Caption=リストの末尾に追加
RadioButton3.Caption=元の画像を置き換える
RadioButton2.Caption=挿入...
BtnOk.Caption=&OK
BtnCancel.Caption=キャンセル(&C)
BtnSysClose.Hint=閉じる

[FrmPro]
Caption=プロパティ
BtnOk.Caption=&OK
BtnSysClose.Hint=閉じる

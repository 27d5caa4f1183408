; Loopsmith user interface texts: German. UTF-8.
; [Messages] holds the texts the program shows from code; every other section
; is named after a window and sets its controls' properties by name:
; Component.Caption, .Hint, .Items (separated by ||), .Left, .Top, .Width,
; .Height; a property without a component belongs to the window itself.

[Messages]
MS_Pro_1=Allgemein
MS_Pro_2=Dateiname
MS_Pro_3=Dateityp
MS_Pro_4=Dateigröße
MS_Pro_5=Erstellt
MS_Pro_6=Letzter Zugriff
MS_Pro_7=Zuletzt geändert
MS_Pro_8=Bild
MS_Pro_9=Breite
MS_Pro_10=Höhe
MS_Pro_11=Einzelbilder
MS_Pro_12=Beschreibung
MS_Pro_13=Künstler
MS_Pro_14=Titel
MS_Pro_15=Kommentar
MS_Pro_16=Autor
MS_Pro_17=Stichwörter
MS_Pro_18=Betreff
MS_Pro_19=Einzelbild-Nr.
MS_Pro_20=Verzögerung
MS_Opt_Size_1=Strecken
MS_Opt_Size_2=Einpassen
MS_Opt_Size_3=Zuschneiden
MS_Btn_Play=Abspielen
MS_Btn_Stop=Stoppen
MS_Caption_1=Eigenschaften
MS_MsgTitle_1=Bestätigen
MS_MsgTitle_2=Hinweis
MS_Msg_1=Möchten Sie alle Bilder aus der Liste entfernen?
MS_Msg_2=Es ist kein Bild markiert. Markieren Sie zuerst die Bilder, die Sie speichern möchten.
MS_Msg_3=Möchten Sie alle markierten Bilder aus der Liste entfernen?
MS_Msg_4=Möchten Sie alle nicht markierten Bilder aus der Liste entfernen?
MS_Msg_5=Möchten Sie die Größe und die Verzögerung dieses Bildes für die Animation übernehmen?
MS_Btn_Cancel=Abbrechen
MS_MsgTitle_3=Fehler
MS_Msg_6=Die Animation konnte nicht gespeichert werden: %1
MS_Msg_7=Nicht lesbare markierte Bilder: %1. Sie fehlen in der Animation. %2
MS_Msg_8=Möchten Sie die ausgewählten Bilder aus der Liste entfernen?
MS_Msg_9=Diese Skin-Dateien fehlen oder sind nicht lesbar: %1. Das Fenster wird ohne sie gezeichnet.
MS_Msg_10=Es wurde nichts geschrieben: %1 ist unverändert.
MS_Msg_11=Es wurde nichts geschrieben.
MS_Msg_12=Die Einstellungen konnten nicht gespeichert werden: %1
MS_Filter_All=Alle unterstützten Dateien
MS_Filter_Images=Bilddateien
MS_Filter_Video=Videodateien
MS_Filter_Any=Alle Dateien
MS_Save_Filter=GIF-Bild
MS_Read_1=die Datei existiert nicht
MS_Read_2=dies ist ein Ordner, keine Datei
MS_Read_3=die Datei ist leer
MS_Read_4=die Datei kann nicht geöffnet werden
MS_Read_5=die Datei hat kein Format, das dieses Programm liest
MS_Read_6=die Datei endet zu früh
MS_Read_7=die Datei ist beschädigt
MS_Read_8=diese Variante des Formats wird nicht unterstützt
MS_Read_9=die Datei hat kein solches Einzelbild
MS_Read_10=das Bild ist zu groß
MS_Read_11=das Lesen der Datei dauerte zu lange
MS_Read_12=abgebrochen
MS_Add_1=Diese Dateien konnten nicht oder nicht mit allen Einzelbildern hinzugefügt werden:%1
MS_Add_2=%1 von %2 Einzelbildern hinzugefügt
MS_Play_1=Die Animation kann nicht abgespielt werden: keines der markierten Bilder konnte gelesen werden.%1
MS_Play_2=%1 markierte(s) Bild(er) konnte(n) nicht gelesen werden und fehlen in der Wiedergabe.%2
MS_Save_1=Es wurde nichts gespeichert: keines der %1 markierten Bilder konnte gelesen werden.%2
MS_Save_2=%1 von %2 Einzelbildern wurden gespeichert.
MS_Speed_1=Wie viel mal so schnell? (0,5 = halb so schnell)
MS_Save_3=%1 Einzelbilder gespeichert, %2, in %3 s
MS_Save_4=1 Einzelbild gespeichert, %1, in %2 s
MS_Loop_1=endlos

[FrmLoopsmith]
Caption=Loopsmith
LabelLanguage.Caption=>> Sprache
BtnSysMinSize.Hint=Minimieren
BtnSysClose.Hint=Schließen
BtnAddImages.Caption=Bilder hinzufügen
BtnAddImages.Hint=Bild- oder Videodateien hinzufügen (Strg+O)
BtnDelImages.Caption=Bilder entfernen
BtnDelImages.Hint=Bilder entfernen (Entf entfernt die ausgewählten)
LabelWait.Caption=Verarbeitung......
CheckBoxShowPrev.Caption=Vorschau
BtnPlay.Caption=Abspielen
BtnPlay.Hint=Die markierten Bilder als Animation abspielen
LabelOption.Caption=Optionen
LabelWidth.Caption=Breite
LabelHeight.Caption=Höhe
CheckBoxLockS.Caption=Proportional
LabelDelayTime.Caption=Verzögerung
LabelSec.Caption=ms
RadioGroupSize.Items=Strecken||Einpassen||Zuschneiden
CheckBoxRemveAC.Caption=Alphakanal entfernen
LabelQuality.Caption=Qualität
ComboBoxQuality.Items=Standard||Hoch||Klein
ComboBoxQuality.Hint=Standard: die klassische Kodierung. Hoch: bessere Farben, die von Bild zu Bild ruhig bleiben. Klein: eine kleinere Datei für etwas weniger Bildqualität.
LabelLoop.Caption=Schleife
SpinEditLoop.Hint=Wie oft die gespeicherte Animation abgespielt wird; endlos (0) wiederholt sie ohne Ende
LabelBtnSave.Caption=Speichern unter
BtnSave.Hint=Als animiertes GIF speichern (Strg+S)
PM_CheckAll.Caption=Alle Bilder markieren
PM_CheckSel.Caption=Ausgewählte Bilder markieren
PM_UncheckAll.Caption=Markierung aller Bilder aufheben
PM_UncheckSel.Caption=Markierung ausgewählter Bilder aufheben
PM_RemoveChecked.Caption=Markierte Bilder entfernen
PM_RemoveUnchecked.Caption=Nicht markierte Bilder entfernen
PM_RemoveAll.Caption=Alle Bilder entfernen
PM_GetSize.Caption=Größe und Verzögerung übernehmen
PM_Properties.Caption=Eigenschaften
PM_RemoveChecked2.Caption=Markierte Bilder entfernen
PM_RemoveUnchecked2.Caption=Nicht markierte Bilder entfernen
PM_RemoveAll2.Caption=Alle Bilder entfernen
PM_Undo.Caption=Rückgängig
PM_Redo.Caption=Wiederholen
PM_Reverse.Caption=Umkehren
PM_YoYo.Caption=Vor und zurück
PM_Duplicate.Caption=Duplizieren
PM_Speed.Caption=Tempo...
PM_Dedup.Caption=Doppelte Bilder entfernen
PM_TrimIdle.Caption=Ruhige Enden kürzen
PM_English.Caption=English
PM_Spanish.Caption=Español
PM_German.Caption=Deutsch
PM_Italian.Caption=Italiano
PM_French.Caption=Français
PM_Chinese.Caption=中文
PM_Japanese.Caption=日本語

[FrmAddImage]
Caption=Bilddateien hinzufügen
Label1.Caption=Wie möchten Sie die Bilddateien hinzufügen?
RadioButton1.Caption=Am Ende der Liste anfügen
RadioButton3.Caption=Die vorhandenen Bilder ersetzen
RadioButton2.Caption=Einfügen...
BtnOk.Caption=&OK
BtnCancel.Caption=&Abbrechen
BtnSysClose.Hint=Schließen

[FrmPro]
Caption=Eigenschaften
BtnOk.Caption=&OK
BtnSysClose.Hint=Schließen

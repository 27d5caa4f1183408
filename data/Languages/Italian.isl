; Loopsmith user interface texts: Italian. UTF-8.
; [Messages] holds the texts the program shows from code; every other section
; is named after a window and sets its controls' properties by name:
; Component.Caption, .Hint, .Items (separated by ||), .Left, .Top, .Width,
; .Height; a property without a component belongs to the window itself.

[Messages]
MS_Pro_1=Generale
MS_Pro_2=Nome file
MS_Pro_3=Tipo file
MS_Pro_4=Dimensione file
MS_Pro_5=Creato
MS_Pro_6=Ultimo accesso
MS_Pro_7=Ultima modifica
MS_Pro_8=Immagine
MS_Pro_9=Larghezza
MS_Pro_10=Altezza
MS_Pro_11=Fotogrammi
MS_Pro_12=Descrizione
MS_Pro_13=Artista
MS_Pro_14=Titolo
MS_Pro_15=Commento
MS_Pro_16=Autore
MS_Pro_17=Parole chiave
MS_Pro_18=Oggetto
MS_Pro_19=N. fotogramma
MS_Pro_20=Ritardo
MS_Opt_Size_1=Estendi
MS_Opt_Size_2=Adatta
MS_Opt_Size_3=Ritaglia
MS_Btn_Play=Riproduci
MS_Btn_Stop=Interrompi
MS_Caption_1=Proprietà
MS_MsgTitle_1=Conferma
MS_MsgTitle_2=Informazioni
MS_Msg_1=Rimuovere tutte le immagini dall'elenco?
MS_Msg_2=Nessuna immagine è contrassegnata. Contrassegnare prima le immagini da salvare.
MS_Msg_3=Rimuovere dall'elenco tutte le immagini contrassegnate?
MS_Msg_4=Rimuovere dall'elenco tutte le immagini non contrassegnate?
MS_Msg_5=Usare le dimensioni e il ritardo di questa immagine per l'animazione?
MS_Btn_Cancel=Annulla
MS_MsgTitle_3=Errore
MS_Msg_6=Impossibile salvare l'animazione: %1
MS_Msg_7=Immagini contrassegnate non leggibili: %1. Sono state escluse dall'animazione. %2
MS_Msg_8=Rimuovere dall'elenco le immagini selezionate?
MS_Msg_9=Questi file della skin mancano o non sono leggibili: %1. La finestra viene disegnata senza di essi.
MS_Msg_10=Non è stato scritto nulla: %1 è rimasto com'era.
MS_Msg_11=Non è stato scritto nulla.
MS_Msg_12=Impossibile salvare le impostazioni: %1
MS_Filter_All=Tutti i file supportati
MS_Filter_Images=File immagine
MS_Filter_Video=File video
MS_Filter_Any=Tutti i file
MS_Save_Filter=Immagine GIF
MS_Read_1=il file non esiste
MS_Read_2=questa è una cartella, non un file
MS_Read_3=il file è vuoto
MS_Read_4=impossibile aprire il file
MS_Read_5=il file non è in un formato che questo programma legge
MS_Read_6=il file finisce troppo presto
MS_Read_7=il file è danneggiato
MS_Read_8=questa variante del formato non è supportata
MS_Read_9=il file non ha questo fotogramma
MS_Read_10=l'immagine è troppo grande
MS_Read_11=la lettura del file ha richiesto troppo tempo
MS_Read_12=annullato
MS_Add_1=Questi file non sono stati aggiunti, o non con tutti i loro fotogrammi:%1
MS_Add_2=%1 di %2 fotogrammi aggiunti
MS_Play_1=Impossibile riprodurre l'animazione: nessuna delle immagini selezionate è leggibile.%1
MS_Play_2=%1 immagine/i selezionata/e non leggibile/i, esclusa/e dalla riproduzione.%2
MS_Save_1=Non è stato salvato nulla: nessuna delle %1 immagini selezionate è leggibile.%2
MS_Save_2=Salvati %1 di %2 fotogrammi.
MS_Speed_1=Quante volte più veloce? (0,5 = metà)
MS_Save_3=Salvati %1 fotogrammi, %2, in %3 s
MS_Save_4=Salvato 1 fotogramma, %1, in %2 s
MS_Loop_1=sempre

[FrmLoopsmith]
Caption=Loopsmith
LabelLanguage.Caption=>> Lingua
BtnSysMinSize.Hint=Riduci a icona
BtnSysClose.Hint=Chiudi
BtnAddImages.Caption=Aggiungi immagini
BtnAddImages.Hint=Aggiungi file di immagine o video (Ctrl+O)
BtnDelImages.Caption=Rimuovi immagini
BtnDelImages.Hint=Rimuovi immagini (Canc rimuove quelle selezionate)
LabelWait.Caption=Elaborazione......
CheckBoxShowPrev.Caption=Anteprima
BtnPlay.Caption=Riproduci
BtnPlay.Hint=Riproduci come animazione le immagini contrassegnate
LabelOption.Caption=Opzioni
LabelWidth.Caption=Larghezza
LabelHeight.Caption=Altezza
CheckBoxLockS.Caption=Proporzioni
LabelDelayTime.Caption=Ritardo
LabelSec.Caption=ms
RadioGroupSize.Items=Estendi||Adatta||Ritaglia
CheckBoxRemveAC.Caption=Rimuovi canale alfa
LabelQuality.Caption=Qualità
ComboBoxQuality.Items=Standard||Alta||Piccola
ComboBoxQuality.Hint=Standard: la codifica classica. Alta: colori migliori e stabili da un fotogramma all'altro. Piccola: un file più piccolo in cambio di un po' di qualità dell'immagine.
LabelLoop.Caption=Ripeti
SpinEditLoop.Hint=Quante volte viene riprodotta l'animazione salvata; sempre (0) la ripete senza fine
LabelBtnSave.Caption=Salva con nome
BtnSave.Hint=Salva come GIF animata (Ctrl+S)
PM_CheckAll.Caption=Contrassegna tutte le immagini
PM_CheckSel.Caption=Contrassegna le immagini selezionate
PM_UncheckAll.Caption=Togli il contrassegno a tutte le immagini
PM_UncheckSel.Caption=Togli il contrassegno alle immagini selezionate
PM_RemoveChecked.Caption=Rimuovi le immagini contrassegnate
PM_RemoveUnchecked.Caption=Rimuovi le immagini non contrassegnate
PM_RemoveAll.Caption=Rimuovi tutte le immagini
PM_GetSize.Caption=Usa dimensioni e ritardo
PM_Properties.Caption=Proprietà
PM_RemoveChecked2.Caption=Rimuovi le immagini contrassegnate
PM_RemoveUnchecked2.Caption=Rimuovi le immagini non contrassegnate
PM_RemoveAll2.Caption=Rimuovi tutte le immagini
PM_Undo.Caption=Annulla
PM_Redo.Caption=Ripeti
PM_Reverse.Caption=Inverti
PM_YoYo.Caption=Avanti e indietro
PM_Duplicate.Caption=Duplica
PM_Speed.Caption=Velocità...
PM_Dedup.Caption=Rimuovi fotogrammi doppi
PM_TrimIdle.Caption=Taglia estremi fermi
PM_English.Caption=English
PM_Spanish.Caption=Español
PM_German.Caption=Deutsch
PM_Italian.Caption=Italiano
PM_French.Caption=Français
PM_Chinese.Caption=中文
PM_Japanese.Caption=日本語

[FrmAddImage]
Caption=Aggiungi file di immagine
Label1.Caption=Come si desidera aggiungere i file di immagine?
RadioButton1.Caption=Aggiungi alla fine dell'elenco
RadioButton3.Caption=Sostituisci le immagini esistenti
RadioButton2.Caption=Inserisci in...
BtnOk.Caption=&OK
BtnCancel.Caption=&Annulla
BtnSysClose.Hint=Chiudi

[FrmPro]
Caption=Proprietà
BtnOk.Caption=&OK
BtnSysClose.Hint=Chiudi

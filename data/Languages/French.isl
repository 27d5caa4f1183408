; Loopsmith user interface texts: French. UTF-8.
; [Messages] holds the texts the program shows from code; every other section
; is named after a window and sets its controls' properties by name:
; Component.Caption, .Hint, .Items (separated by ||), .Left, .Top, .Width,
; .Height; a property without a component belongs to the window itself.

[Messages]
MS_Pro_1=Général
MS_Pro_2=Nom du fichier
MS_Pro_3=Type de fichier
MS_Pro_4=Taille du fichier
MS_Pro_5=Créé le
MS_Pro_6=Dernier accès
MS_Pro_7=Modifié le
MS_Pro_8=Image
MS_Pro_9=Largeur
MS_Pro_10=Hauteur
MS_Pro_11=Trames
MS_Pro_12=Description
MS_Pro_13=Artiste
MS_Pro_14=Titre
MS_Pro_15=Commentaire
MS_Pro_16=Auteur
MS_Pro_17=Mots clés
MS_Pro_18=Objet
MS_Pro_19=N° de trame
MS_Pro_20=Délai
MS_Opt_Size_1=Étirer
MS_Opt_Size_2=Ajuster
MS_Opt_Size_3=Rogner
MS_Btn_Play=Lire l'animation
MS_Btn_Stop=Arrêter
MS_Caption_1=Propriétés
MS_MsgTitle_1=Confirmation
MS_MsgTitle_2=Information
MS_Msg_1=Voulez-vous retirer toutes les images de la liste ?
MS_Msg_2=Aucune image n'est cochée. Cochez d'abord les images à enregistrer.
MS_Msg_3=Voulez-vous retirer de la liste toutes les images cochées ?
MS_Msg_4=Voulez-vous retirer de la liste toutes les images non cochées ?
MS_Msg_5=Voulez-vous utiliser la taille et le délai de cette image pour l'animation ?
MS_Btn_Cancel=Annuler
MS_MsgTitle_3=Erreur
MS_Msg_6=Impossible d'enregistrer l'animation : %1
MS_Msg_7=%1 image(s) cochée(s) n'ont pas pu être lues et ont été omises de l'animation. %2
MS_Msg_8=Voulez-vous retirer de la liste les images sélectionnées ?
MS_Msg_9=Ces fichiers d'habillage sont absents ou illisibles : %1. La fenêtre est dessinée sans eux.
MS_Msg_10=Rien n'a été écrit : %1 est resté tel quel.
MS_Msg_11=Rien n'a été écrit.
MS_Msg_12=Impossible d'enregistrer les réglages : %1
MS_Filter_All=Tous les fichiers pris en charge
MS_Filter_Images=Fichiers image
MS_Filter_Video=Fichiers vidéo
MS_Filter_Any=Tous les fichiers
MS_Save_Filter=Image GIF
MS_Read_1=le fichier n'existe pas
MS_Read_2=c'est un dossier, pas un fichier
MS_Read_3=le fichier est vide
MS_Read_4=impossible d'ouvrir le fichier
MS_Read_5=le fichier n'est pas dans un format que ce programme lit
MS_Read_6=le fichier se termine trop tôt
MS_Read_7=le fichier est endommagé
MS_Read_8=cette variante du format n'est pas prise en charge
MS_Read_9=le fichier n'a pas cette image
MS_Read_10=l'image est trop grande
MS_Read_11=la lecture du fichier a pris trop de temps
MS_Read_12=annulé
MS_Add_1=Ces fichiers n'ont pas pu être ajoutés, ou pas avec toutes leurs images :%1
MS_Add_2=%1 images sur %2 ajoutées
MS_Play_1=Impossible de lire l'animation : aucune des images cochées n'a pu être lue.%1
MS_Play_2=%1 image(s) cochée(s) n'ont pas pu être lue(s) et sont exclue(s) de la lecture.%2
MS_Save_1=Rien n'a été enregistré : aucune des %1 images cochées n'a pu être lue.%2
MS_Save_2=%1 images sur %2 ont été enregistrées.
MS_Speed_1=Combien de fois plus vite ? (0,5 = deux fois moins vite)
MS_Save_3=%1 images enregistrées, %2, en %3 s
MS_Save_4=1 image enregistrée, %1, en %2 s
MS_Loop_1=toujours

[FrmLoopsmith]
Caption=Loopsmith
LabelLanguage.Caption=>> Langue
BtnSysMinSize.Hint=Réduire
BtnSysClose.Hint=Fermer
BtnAddImages.Caption=Ajouter des images
BtnAddImages.Hint=Ajouter des fichiers image ou vidéo (Ctrl+O)
BtnDelImages.Caption=Retirer des images
BtnDelImages.Hint=Retirer des images (Suppr retire les images sélectionnées)
LabelWait.Caption=Traitement......
CheckBoxShowPrev.Caption=Aperçu
BtnPlay.Caption=Lire l'animation
BtnPlay.Hint=Lire les images cochées comme une animation
LabelOption.Caption=Options
LabelWidth.Caption=Largeur
LabelHeight.Caption=Hauteur
CheckBoxLockS.Caption=Proportions
LabelDelayTime.Caption=Délai
LabelSec.Caption=ms
RadioGroupSize.Items=Étirer||Ajuster||Rogner
CheckBoxRemveAC.Caption=Retirer le canal alpha
LabelQuality.Caption=Qualité
ComboBoxQuality.Items=Standard||Haute||Petite
ComboBoxQuality.Hint=Standard : l'encodage classique. Haute : de meilleures couleurs, stables d'une image à l'autre. Petite : un fichier plus petit pour un peu moins de qualité d'image.
LabelLoop.Caption=Boucle
SpinEditLoop.Hint=Nombre de lectures de l'animation enregistrée ; toujours (0) la répète sans fin
LabelBtnSave.Caption=Enregistrer sous
BtnSave.Hint=Enregistrer en GIF animé (Ctrl+S)
PM_CheckAll.Caption=Cocher toutes les images
PM_CheckSel.Caption=Cocher les images sélectionnées
PM_UncheckAll.Caption=Décocher toutes les images
PM_UncheckSel.Caption=Décocher les images sélectionnées
PM_RemoveChecked.Caption=Retirer les images cochées
PM_RemoveUnchecked.Caption=Retirer les images non cochées
PM_RemoveAll.Caption=Retirer toutes les images
PM_GetSize.Caption=Reprendre sa taille et son délai
PM_Properties.Caption=Propriétés
PM_RemoveChecked2.Caption=Retirer les images cochées
PM_RemoveUnchecked2.Caption=Retirer les images non cochées
PM_RemoveAll2.Caption=Retirer toutes les images
PM_Undo.Caption=Annuler
PM_Redo.Caption=Rétablir
PM_Reverse.Caption=Inverser
PM_YoYo.Caption=Aller-retour
PM_Duplicate.Caption=Dupliquer
PM_Speed.Caption=Vitesse...
PM_Dedup.Caption=Supprimer les images en double
PM_TrimIdle.Caption=Couper les extrémités immobiles
PM_English.Caption=English
PM_Spanish.Caption=Español
PM_German.Caption=Deutsch
PM_Italian.Caption=Italiano
PM_French.Caption=Français
PM_Chinese.Caption=中文
PM_Japanese.Caption=日本語

[FrmAddImage]
Caption=Ajouter des fichiers image
Label1.Caption=Comment voulez-vous ajouter les fichiers image ?
RadioButton1.Caption=Ajouter à la fin de la liste
RadioButton3.Caption=Remplacer les images actuelles
RadioButton2.Caption=Insérer...
BtnOk.Caption=&OK
BtnCancel.Caption=&Annuler
BtnSysClose.Hint=Fermer

[FrmPro]
Caption=Propriétés
BtnOk.Caption=&OK
BtnSysClose.Hint=Fermer

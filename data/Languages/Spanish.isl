; Loopsmith user interface texts: Spanish. UTF-8.
; [Messages] holds the texts the program shows from code; every other section
; is named after a window and sets its controls' properties by name:
; Component.Caption, .Hint, .Items (separated by ||), .Left, .Top, .Width,
; .Height; a property without a component belongs to the window itself.

[Messages]
MS_Pro_1=General
MS_Pro_2=Nombre de archivo
MS_Pro_3=Tipo de archivo
MS_Pro_4=Tamaño de archivo
MS_Pro_5=Creado
MS_Pro_6=Último acceso
MS_Pro_7=Modificado
MS_Pro_8=Imagen
MS_Pro_9=Ancho
MS_Pro_10=Alto
MS_Pro_11=Fotogramas
MS_Pro_12=Descripción
MS_Pro_13=Artista
MS_Pro_14=Título
MS_Pro_15=Comentario
MS_Pro_16=Autor
MS_Pro_17=Palabras clave
MS_Pro_18=Asunto
MS_Pro_19=Nº de fotograma
MS_Pro_20=Retardo
MS_Opt_Size_1=Estirar
MS_Opt_Size_2=Ajustar
MS_Opt_Size_3=Recortar
MS_Btn_Play=Reproducir
MS_Btn_Stop=Detener
MS_Caption_1=Propiedades
MS_MsgTitle_1=Confirmar
MS_MsgTitle_2=Información
MS_Msg_1=¿Desea quitar todas las imágenes de la lista?
MS_Msg_2=No hay ninguna imagen marcada. Marque primero las imágenes que desea guardar.
MS_Msg_3=¿Desea quitar de la lista todas las imágenes marcadas?
MS_Msg_4=¿Desea quitar de la lista todas las imágenes no marcadas?
MS_Msg_5=¿Desea usar el tamaño y el retardo de esta imagen para la animación?
MS_Btn_Cancel=Cancelar
MS_MsgTitle_3=Error
MS_Msg_6=No se pudo guardar la animación: %1
MS_Msg_7=Imágenes marcadas que no se pudieron leer: %1. Se han omitido en la animación. %2
MS_Msg_8=¿Desea quitar de la lista las imágenes seleccionadas?
MS_Msg_9=Faltan estos archivos de apariencia o no se pueden leer: %1. La ventana se dibuja sin ellos.
MS_Msg_10=No se escribió nada: %1 sigue como estaba.
MS_Msg_11=No se escribió nada.
MS_Msg_12=No se pudo guardar la configuración: %1
MS_Filter_All=Todos los archivos compatibles
MS_Filter_Images=Archivos de imagen
MS_Filter_Video=Archivos de vídeo
MS_Filter_Any=Todos los archivos
MS_Save_Filter=Imagen GIF
MS_Read_1=el archivo no existe
MS_Read_2=es una carpeta, no un archivo
MS_Read_3=el archivo está vacío
MS_Read_4=no se puede abrir el archivo
MS_Read_5=el archivo no tiene un formato que este programa lea
MS_Read_6=el archivo termina antes de tiempo
MS_Read_7=el archivo está dañado
MS_Read_8=esta variante del formato no es compatible
MS_Read_9=el archivo no tiene ese fotograma
MS_Read_10=la imagen es demasiado grande
MS_Read_11=leer el archivo tardó demasiado
MS_Read_12=cancelado
MS_Add_1=Estos archivos no se pudieron añadir, o no con todos sus fotogramas:%1
MS_Add_2=%1 de %2 fotogramas añadidos
MS_Play_1=No se puede reproducir la animación: no se pudo leer ninguna de las imágenes marcadas.%1
MS_Play_2=%1 imagen(es) marcada(s) no se pudieron leer y quedan fuera de la reproducción.%2
MS_Save_1=No se guardó nada: no se pudo leer ninguna de las %1 imágenes marcadas.%2
MS_Save_2=Se guardaron %1 de %2 fotogramas.
MS_Speed_1=¿Cuántas veces más rápido? (0,5 = la mitad)
MS_Save_3=Guardados %1 fotogramas, %2, en %3 s
MS_Save_4=Guardado 1 fotograma, %1, en %2 s
MS_Loop_1=siempre

[FrmLoopsmith]
Caption=Loopsmith
LabelLanguage.Caption=>> Idioma
BtnSysMinSize.Hint=Minimizar
BtnSysClose.Hint=Cerrar
BtnAddImages.Caption=Añadir imágenes
BtnAddImages.Hint=Añadir archivos de imagen o de vídeo (Ctrl+O)
BtnDelImages.Caption=Quitar imágenes
BtnDelImages.Hint=Quitar imágenes (Supr quita las seleccionadas)
LabelWait.Caption=Procesando......
CheckBoxShowPrev.Caption=Vista previa
BtnPlay.Caption=Reproducir
BtnPlay.Hint=Reproducir las imágenes marcadas como animación
LabelOption.Caption=Opciones
LabelWidth.Caption=Ancho
LabelHeight.Caption=Alto
CheckBoxLockS.Caption=Proporción
LabelDelayTime.Caption=Retardo
LabelSec.Caption=ms
RadioGroupSize.Items=Estirar||Ajustar||Recortar
CheckBoxRemveAC.Caption=Quitar canal alfa
LabelQuality.Caption=Calidad
ComboBoxQuality.Items=Estándar||Alta||Pequeña
ComboBoxQuality.Hint=Estándar: la codificación clásica. Alta: colores mejores y estables de un fotograma a otro. Pequeña: un archivo más pequeño a cambio de algo de calidad de imagen.
LabelLoop.Caption=Repetir
SpinEditLoop.Hint=Cuántas veces se reproduce la animación guardada; siempre (0) la repite sin fin
LabelBtnSave.Caption=Guardar como
BtnSave.Hint=Guardar como GIF animado (Ctrl+S)
PM_CheckAll.Caption=Marcar todas las imágenes
PM_CheckSel.Caption=Marcar las imágenes seleccionadas
PM_UncheckAll.Caption=Desmarcar todas las imágenes
PM_UncheckSel.Caption=Desmarcar las imágenes seleccionadas
PM_RemoveChecked.Caption=Quitar las imágenes marcadas
PM_RemoveUnchecked.Caption=Quitar las imágenes no marcadas
PM_RemoveAll.Caption=Quitar todas las imágenes
PM_GetSize.Caption=Usar su tamaño y retardo
PM_Properties.Caption=Propiedades
PM_RemoveChecked2.Caption=Quitar las imágenes marcadas
PM_RemoveUnchecked2.Caption=Quitar las imágenes no marcadas
PM_RemoveAll2.Caption=Quitar todas las imágenes
PM_Undo.Caption=Deshacer
PM_Redo.Caption=Rehacer
PM_Reverse.Caption=Invertir
PM_YoYo.Caption=Ida y vuelta
PM_Duplicate.Caption=Duplicar
PM_Speed.Caption=Velocidad...
PM_Dedup.Caption=Quitar fotogramas repetidos
PM_TrimIdle.Caption=Recortar extremos inmóviles
PM_English.Caption=English
PM_Spanish.Caption=Español
PM_German.Caption=Deutsch
PM_Italian.Caption=Italiano
PM_French.Caption=Français
PM_Chinese.Caption=中文
PM_Japanese.Caption=日本語

[FrmAddImage]
Caption=Añadir archivos de imagen
Label1.Caption=¿Cómo desea añadir los archivos de imagen?
RadioButton1.Caption=Añadir al final de la lista
RadioButton3.Caption=Reemplazar las imágenes actuales
RadioButton2.Caption=Insertar en...
BtnOk.Caption=&Aceptar
BtnCancel.Caption=&Cancelar
BtnSysClose.Hint=Cerrar

[FrmPro]
Caption=Propiedades
BtnOk.Caption=&Aceptar
BtnSysClose.Hint=Cerrar

#pragma once
// The skin: window backgrounds assembled from "Face.dat" and "Face2.dat", and
// the button bitmaps and pictures, all read from AppPath() + "sup/".
//
// A skin file that is missing or unreadable never stops a window: the piece
// it would have drawn is painted plainly and its name goes into the
// TSkinLoadReport, so the window can tell the user once, after it is built.

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <vector>

#include "chrome/app_path.h"

namespace loopsmith {

class TBmpButton;

// Olive marks the transparent parts of button bitmaps and pictures.
inline constexpr QRgb kSkinTransparent = 0xff808000;

// Flat colours of the plain background drawn when a face file is missing,
// close to the shipped skin so that the window's texts stay readable.
inline const QColor kPlainHeaderColor{38, 58, 82};
inline const QColor kPlainBodyColor{228, 233, 239};
inline constexpr int kPlainMainHeaderRows = 115;
inline constexpr int kPlainDialogHeaderRows = 33;

// The skin files a window could not read, each named once, in the order met.
struct TSkinLoadReport {
    QStringList Missing;

    void Note(const QString& file);
    bool Empty() const { return Missing.isEmpty(); }
};

// Where a skin file lives.
QString SkinPath(const QString& file);

// The file as stored (a BMP, whatever its extension); a null image, and the
// name noted, when it is missing or unreadable.
QImage LoadSkinImage(const QString& file, TSkinLoadReport& report);

// The file with its olive pixels made transparent; null when missing.
QPixmap LoadSkinPixmap(const QString& file, TSkinLoadReport& report);

// A copy in which olive pixels are transparent; other pixels keep their alpha.
QImage OliveToAlpha(const QImage& image);

// One piece of a background: `source` in the face file is copied to `target`,
// or, when `intermediate` is not empty, scaled to that size first and then
// stretched to the target.
struct TSkinPiece {
    QRect source;
    QRect target;
    QSize intermediate;
};

// The pieces in painting order, for a face of `face` size on a W x H window.
std::vector<TSkinPiece> MainSkinPieces(QSize face, int W, int H);
std::vector<TSkinPiece> DialogSkinPieces(QSize face, int W, int H);

// The backgrounds of the main window (from "Face.dat") and of either dialog
// (from "Face2.dat"). The canvas is made W x H when it is not.
void PaintMainSkin(QImage& canvas, int W, int H, TSkinLoadReport& report);
void PaintDialogSkin(QImage& canvas, int W, int H, TSkinLoadReport& report);

// Gives a bitmap button its looks: "<stem>_1.dat" normal, "<stem>_2.dat" hot
// and, when `withDisabled`, "<stem>_3.dat" disabled. A missing normal look
// leaves the button plain.
void LoadButtonSkin(TBmpButton& button, const QString& stem, bool withDisabled, TSkinLoadReport& report);

}  // namespace loopsmith

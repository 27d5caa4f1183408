/*
 * Builds window backgrounds by cutting a skin face bitmap into corner, edge and centre pieces and
 * copying or stretching each onto a canvas of the window's size. Skin bitmaps and button pictures
 * also load from here, with olive pixels turned transparent. paintSkin holds the shared steps:
 * make the canvas fit, load the face, check it is large enough, then paint either the pieces or a
 * plain two-colour fallback. Each file that cannot be used is added to a TSkinLoadReport once, so
 * the caller can report it later.
 */
#include "chrome/skin.h"

#include <QPainter>

#include "chrome/bitmap_button.h"

namespace loopsmith {

namespace {

// Rectangles in the layout tables are given by their edges, right and bottom
// exclusive.
QRect edges(int left, int top, int right, int bottom) { return QRect(left, top, right - left, bottom - top); }

// An empty intermediate size means the source is drawn as it is; copied pieces have sources and
// targets of the same size.
TSkinPiece copied(QRect source, QRect target) { return {source, target, QSize()}; }
TSkinPiece stretched(QRect source, QRect target, QSize intermediate) { return {source, target, intermediate}; }

// Smallest faces whose pieces all lie inside the file and are not empty.
constexpr QSize kMinMainFace{281, 170};
constexpr QSize kMinDialogFace{61, 80};

// Both sides must reach the minimum. A face wider than needed but too short still fails.
bool largeEnough(QSize face, QSize minimum) {
    return face.width() >= minimum.width() && face.height() >= minimum.height();
}

void paintPieces(QImage& canvas, const QImage& face, const std::vector<TSkinPiece>& pieces) {
    QPainter painter(&canvas);
    for (const TSkinPiece& piece : pieces) {
        // A window narrower or shorter than the fixed corners gives targets with negative sizes,
        // which are skipped. With W = 250, the top band would span 265..230.
        if (piece.target.isEmpty()) continue;
        QImage part = face.copy(piece.source);
        // Scaling uses nearest-neighbour sampling, so the small source strip is repeated rather
        // than blended before being drawn into its target.
        if (!piece.intermediate.isEmpty() && part.size() != piece.intermediate)
            part = part.scaled(piece.intermediate, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        painter.drawImage(piece.target, part);
    }
}

void paintPlain(QImage& canvas, int headerRows) {
    canvas.fill(kPlainBodyColor);
    QPainter painter(&canvas);
    // Only the header rows get the dark colour; the rest keeps the body fill.
    painter.fillRect(QRect(0, 0, canvas.width(), headerRows), kPlainHeaderColor);
}

// Palette and one-bit images cannot be painted on.
void prepareCanvas(QImage& canvas, int W, int H) {
    // A canvas of the right size and at least 16 bits deep is painted over in place; anything else
    // is replaced.
    if (canvas.size() != QSize(W, H) || canvas.depth() < 16) canvas = QImage(W, H, QImage::Format_RGB32);
}

// Paints `file` by its pieces, or plainly when the file is missing, unreadable
// or too small for the layout.
template <class Pieces>
void paintSkin(QImage& canvas, int W, int H, const QString& file, QSize minimum, int plainHeaderRows,
               Pieces pieces, TSkinLoadReport& report) {
    // For a non-positive size the canvas is left untouched.
    if (W <= 0 || H <= 0) return;
    prepareCanvas(canvas, W, H);
    const QImage face = LoadSkinImage(file, report);
    if (face.isNull() || !largeEnough(face.size(), minimum)) {
        // A face that loaded but is too small is noted too. A missing face was already noted by
        // LoadSkinImage, and Note drops the repeat.
        report.Note(file);
        paintPlain(canvas, plainHeaderRows);
        return;
    }
    // The pieces are computed from the size of the face actually loaded, so larger skin files
    // still map their right and bottom edges correctly.
    paintPieces(canvas, face, pieces(face.size(), W, H));
}

}  // namespace

void TSkinLoadReport::Note(const QString& file) {
    // Repeats are dropped and the first position is kept.
    if (!Missing.contains(file)) Missing.append(file);
}

// AppPath always ends in a slash, so the folder can be appended directly.
QString SkinPath(const QString& file) { return AppPath() + "sup/" + file; }

QImage LoadSkinImage(const QString& file, TSkinLoadReport& report) {
    QImage image;
    // The BMP format is forced because the files have a ".dat" extension, from which the format
    // could not be guessed.
    if (!image.load(SkinPath(file), "BMP")) {
        report.Note(file);
        return {};
    }
    return image;
}

QPixmap LoadSkinPixmap(const QString& file, TSkinLoadReport& report) {
    const QImage image = LoadSkinImage(file, report);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(OliveToAlpha(image));
}

QImage OliveToAlpha(const QImage& image) {
    // Converting to ARGB32 gives opaque pixels an alpha of 255, so olive pixels match the constant
    // exactly. A pixel that differs in any channel, alpha included, is kept.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if (row[x] == kSkinTransparent) row[x] = 0;
    }
    return out;
}

std::vector<TSkinPiece> MainSkinPieces(QSize face, int W, int H) {
    // Fixed coordinates refer to the face's top-left. FW and FH anchor the right and bottom
    // strips, wherever the file's size puts them.
    const int FW = face.width(), FH = face.height();
    // The first nine pieces are the two top corners, the stretched top band, the two bottom
    // corners, the left and right sides, the bottom band and the centre. With W = 600 and H = 400,
    // the top band fills 265..580, and the centre fills columns 20..580 and rows 130..370.
    return {
        copied(edges(0, 0, 265, 130), edges(0, 0, 265, 130)),
        copied(edges(FW - 20, 0, FW, 130), edges(W - 20, 0, W, 130)),
        stretched(edges(266, 0, 281, 130), edges(265, 0, W - 20, 130), {60, 130}),
        copied(edges(0, FH - 30, 20, FH), edges(0, H - 30, 20, H)),
        copied(edges(FW - 20, FH - 30, FW, FH), edges(W - 20, H - 30, W, H)),
        stretched(edges(0, 130, 20, 170), edges(0, 130, 20, H - 30), {20, 40}),
        stretched(edges(FW - 20, 130, FW, 170), edges(W - 20, 130, W, H - 30), {20, 40}),
        stretched(edges(20, FH - 30, FW - 20, FH), edges(20, H - 30, W - 20, H), {FW - 40, 30}),
        stretched(edges(20, 130, FW - 20, FH - 30), edges(20, 130, W - 20, H - 30), {FW - 40, 40}),
    };
}

std::vector<TSkinPiece> DialogSkinPieces(QSize face, int W, int H) {
    const int GW = face.width(), GH = face.height();
    // This uses the same nine-piece order as the main face, with a 40 row header and a 20 row
    // bottom band.
    return {
        copied(edges(0, 0, 40, 40), edges(0, 0, 40, 40)),
        copied(edges(GW - 40, 0, GW, 40), edges(W - 40, 0, W, 40)),
        stretched(edges(41, 0, 61, 40), edges(40, 0, W - 40, 40), {20, 40}),
        copied(edges(0, GH - 20, 20, GH), edges(0, H - 20, 20, H)),
        copied(edges(GW - 20, GH - 20, GW, GH), edges(W - 20, H - 20, W, H)),
        stretched(edges(0, 40, 20, 80), edges(0, 40, 20, H - 20), {20, 40}),
        stretched(edges(GW - 20, 40, GW, 80), edges(W - 20, 40, W, H - 20), {20, 40}),
        stretched(edges(20, GH - 20, GW - 20, GH), edges(20, H - 20, W - 20, H), {GW - 40, 20}),
        stretched(edges(20, 40, GW - 20, GH - 20), edges(20, 40, W - 20, H - 20), {GW - 40, 40}),
    };
}

void PaintMainSkin(QImage& canvas, int W, int H, TSkinLoadReport& report) {
    paintSkin(canvas, W, H, "Face.dat", kMinMainFace, kPlainMainHeaderRows, MainSkinPieces, report);
}

void PaintDialogSkin(QImage& canvas, int W, int H, TSkinLoadReport& report) {
    paintSkin(canvas, W, H, "Face2.dat", kMinDialogFace, kPlainDialogHeaderRows, DialogSkinPieces, report);
}

void LoadButtonSkin(TBmpButton& button, const QString& stem, bool withDisabled, TSkinLoadReport& report) {
    const QPixmap normal = LoadSkinPixmap(stem + "_1.dat", report);
    const QPixmap hot = LoadSkinPixmap(stem + "_2.dat", report);
    const QPixmap disabled = withDisabled ? LoadSkinPixmap(stem + "_3.dat", report) : QPixmap();
    // A missing hot look reuses the normal one. A missing normal look leaves HasPictures false, so
    // the button paints plainly; each missing file is still noted.
    button.SetPictures(normal, hot.isNull() ? normal : hot, disabled);
}

}  // namespace loopsmith

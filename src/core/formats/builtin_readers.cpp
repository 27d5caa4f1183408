/*
 * Maps each built-in file kind to the decoder object that reads it, so a detected kind can be
 * turned into a reader. Some kinds share a decoder: ICO and CUR both use the icon reader, and JP2
 * and J2K both use the JPEG 2000 reader. Any kind without a case, fkUnknown and fkAVI among them,
 * gets null. Callers must treat null as having no built-in decoder. Each case returns the address
 * of whatever that decoder's own function returns.
 */
#include "formats/builtin_readers.h"

#include "gif/gif_reader.h"
#include "codecs/bmp_decoder.h"
#include "codecs/dicom_decoder.h"
#include "codecs/hdphoto_decoder.h"
#include "codecs/icon_decoder.h"
#include "imaging/image_reader.h"
#include "codecs/jpeg2000_decoder.h"
#include "codecs/jpeg_decoder.h"
#include "codecs/emf_decoder.h"
#include "codecs/pcx_decoder.h"
#include "codecs/png_decoder.h"
#include "codecs/pnm_decoder.h"
#include "codecs/psd_decoder.h"
#include "codecs/raw_decoder.h"
#include "codecs/tga_decoder.h"
#include "codecs/tiff_decoder.h"
#include "codecs/wbmp_decoder.h"
#include "codecs/wmf_decoder.h"

namespace loopsmith {

// One line per decoder.
const TImageReader* BuiltInReader(TFileKind kind) {
    switch (kind) {
        case fkGIF: return &GifImageReader();
        case fkTIFF: return &TiffImageReader();
        case fkJPEG: return &JpegImageReader();
        case fkPCX: return &PcxImageReader();
        case fkDCX: return &DcxImageReader();
        case fkBMP: return &BmpImageReader();
        case fkICO: return &IconImageReader();
        case fkCUR: return &IconImageReader();
        case fkPNG: return &PngImageReader();
        case fkTGA: return &TgaImageReader();
        case fkPXM: return &PnmImageReader();
        case fkJP2: return &Jpeg2000ImageReader();
        case fkJ2K: return &Jpeg2000ImageReader();
        case fkWBMP: return &WbmpImageReader();
        case fkRAW: return &RawImageReader();
        case fkPSD: return &PsdImageReader();
        case fkDICOM: return &DicomImageReader();
        case fkWMF: return &WmfImageReader();
        case fkEMF: return &EmfImageReader();
        case fkHDP: return &HdPhotoImageReader();
        default: return nullptr;
    }
}

}  // namespace loopsmith

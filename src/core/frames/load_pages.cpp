// The multi-frame paths of TIFF pages, icon images, multi-page PCX pages
// and DICOM images: one entry per page, each read by the registry's reader
// for the kind with the page's index set.

#include <array>

#include "formats/format_registry.h"
#include "imaging/image_reader.h"
#include "frames/multi_image_io.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

constexpr int32_t kPageDelayMs = 100;
constexpr uint32_t kDcxKey = 987654321;
constexpr int32_t kDcxMaxPages = 1024;
constexpr size_t kIconCountOffset = 4;

uint32_t le32(const uint8_t* p) {
    return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Reading through a missing reader fails like reading corrupt data.
void readPage(const TImageReader* reader, TStream& stream, TRaster& page, TIOParams& params, TProgressContext& ctx,
              bool paramsOnly) {
    if (reader) reader->Read(stream, page, params, ctx, paramsOnly);
    else ctx.Fail(TReadError::UnknownFormat, "no reader for this kind of file");
}

int32_t iconCount(TStream& stream) {
    std::array<uint8_t, kIconCountOffset + 2> head{};
    if (stream.Read(head.data(), head.size()) != head.size()) return 0;
    return head[kIconCountOffset] | head[kIconCountOffset + 1] << 8;
}

// Non-zero offsets up to the first zero entry, the table's 1024 entries or
// the end of the data; -1 without the DCX key.
int32_t dcxPageCount(TStream& stream) {
    std::array<uint8_t, 4 * (kDcxMaxPages + 1)> table{};
    const size_t got = stream.Read(table.data(), table.size());
    if (got < 4 || le32(table.data()) != kDcxKey) return -1;
    int32_t pages = 0;
    while (pages < kDcxMaxPages && 4 * static_cast<size_t>(pages + 2) <= got &&
           le32(table.data() + 4 * static_cast<size_t>(pages + 1)) != 0)
        ++pages;
    return pages;
}

int32_t dicomImageCount(TStream& stream, const TImageReader* reader, TProgressContext& ctx) {
    TIOParams params;
    params.SetImageIndex(0);
    TRaster none;
    readPage(reader, stream, none, params, ctx, true);
    return ctx.AbortFlag ? 0 : params.DICOMImageCount;
}

// The count known before the walk; -1 when the reader reports it with
// every page (TIFF).
int32_t countPagesAhead(TStream& stream, TFileKind kind, const TImageReader* reader, TProgressContext& ctx) {
    const int64_t start = stream.Position();
    int32_t count = -1;
    if (kind == fkICO) count = iconCount(stream);
    if (kind == fkDCX) {
        count = dcxPageCount(stream);
        if (count < 0) ctx.Fail(TReadError::Corrupt, "no multi-page PCX page table");
    }
    if (kind == fkDICOM) count = dicomImageCount(stream, reader, ctx);
    stream.Seek(start);
    return count;
}

}  // namespace

void TMultiImageIO::LoadTIFFPages(TStream& stream) { loadPages(stream, fkTIFF); }
void TMultiImageIO::LoadIconImages(TStream& stream) { loadPages(stream, fkICO); }
void TMultiImageIO::LoadDCXPages(TStream& stream) { loadPages(stream, fkDCX); }
void TMultiImageIO::LoadDICOMImages(TStream& stream) { loadPages(stream, fkDICOM); }

void TMultiImageIO::LoadTIFFPages(const std::filesystem::path& fileName) {
    loadPages(fileName, fkTIFF, EntryReader(FindFormatByKind(fkTIFF)));
}

void TMultiImageIO::LoadIconImages(const std::filesystem::path& fileName) {
    loadPages(fileName, fkICO, EntryReader(FindFormatByKind(fkICO)));
}

void TMultiImageIO::LoadDCXPages(const std::filesystem::path& fileName) {
    loadPages(fileName, fkDCX, EntryReader(FindFormatByKind(fkDCX)));
}

void TMultiImageIO::LoadDICOMImages(const std::filesystem::path& fileName) {
    loadPages(fileName, fkDICOM, EntryReader(FindFormatByKind(fkDICOM)));
}

void TMultiImageIO::loadPages(TStream& stream, TFileKind kind) {
    const TImageReader* reader = EntryReader(FindFormatByKind(kind));
    runStreamPath(stream, [&](TThumbStrip& v, TStream& s, const std::string& n) { loadPages(v, s, n, kind, reader); });
}

void TMultiImageIO::loadPages(const std::filesystem::path& fileName, TFileKind kind, const TImageReader* reader) {
    runFilePath(fileName, [&](TThumbStrip& v, TStream& s, const std::string& n) { loadPages(v, s, n, kind, reader); });
}

void TMultiImageIO::loadPages(TThumbStrip& view, TStream& stream, const std::string& fileName, TFileKind kind,
                              const TImageReader* reader) {
    TProgressContext ctx(Aborted);
    const int64_t start = stream.Position();
    const int32_t ahead = countPagesAhead(stream, kind, reader, ctx);
    // DCX and DICOM are counted before their first page; TIFF and HD Photo
    // give their count as it is read; icons take one pass even for an empty
    // directory.
    if (ctx.AbortFlag || ((kind == fkDCX || kind == fkDICOM) && ahead <= 0)) {
        fail(ctx.AbortFlag ? ctx.Outcome() : ReadFailure(TReadError::NoFrame, "the file holds no images"));
        return;
    }
    TRaster page;
    const auto read = [&](int32_t, TIOParams& params) {
        stream.Seek(start);
        page = TRaster();
        readPage(reader, stream, page, params, ctx, false);
        const int32_t count = ahead < 0 ? params.TIFFImageCount : ahead;
        // A reader that gives no pixels without saying so failed all the same.
        if (page.IsEmpty()) Aborted = true;
        if (Aborted || count <= 0) return TFrameStep{};
        if (kind != fkICO) {
            if (params.DotsPerInchX < 2) params.DotsPerInchX = kDefaultDpi;
            if (params.DotsPerInchY < 2) params.DotsPerInchY = kDefaultDpi;
        }
        return TFrameStep{&page, count, kPageDelayMs};
    };
    walkFrames(view, fileName, kind, read);
    if (Aborted) fail(ctx.Outcome());
}

}  // namespace loopsmith

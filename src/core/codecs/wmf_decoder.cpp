#include "codecs/wmf_decoder.h"

#include <libwmf/api.h>
#include <libwmf/gd.h>
#include <libwmf/gd/gd.h>
#include <libwmf/ipa.h>
#include <malloc.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "codecs/decoder_support.h"
#include "codecs/svg_raster.h"
#include "imaging/image_reader.h"
#include "util/stream.h"

namespace loopsmith {

namespace {

constexpr size_t kMaxRecords = size_t{1} << 22;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableBytes = 22;
constexpr size_t kHeaderBytes = 18;
constexpr size_t kFileWordsOffset = 6;   // in the plain header
constexpr size_t kMaxRecordOffset = 12;
constexpr uint16_t kMetaEof = 0x0000;
constexpr uint16_t kSetMapMode = 0x0103;
constexpr uint16_t kSetWindowOrg = 0x020B;
constexpr uint16_t kSetWindowExt = 0x020C;
constexpr uint16_t kCreateFontIndirect = 0x02FB;
// Debian's libwmf maps every font to a Type 1 file here; finding none, it
// gives up on the whole drawing at the first font record.
constexpr const char* kLibwmfFontDir = "/usr/share/fonts/type1/urw-base35";
// libwmf's device units are points.
constexpr double kPointsPerInch = 72;
// libwmf's own allocations (not gd's picture) are bounded: a record can
// ask it for large tables. Its time is bounded by the drawing process's.
constexpr size_t kMaxLibraryBytes = size_t{256} << 20;
// gd draws without anti-aliasing; small drawings are drawn larger and
// averaged down so their edges look like the other readers' pictures.
constexpr int64_t kMaxSupersampledPixels = int64_t{1} << 22;
constexpr int kMaxSupersampling = 4;
constexpr double kMaxPenPixels = 32;

uint16_t u16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
int16_t i16(std::span<const uint8_t> b, size_t at) { return static_cast<int16_t>(u16(b, at)); }
uint32_t u32(std::span<const uint8_t> b, size_t at) { return u16(b, at) | uint32_t{u16(b, at + 2)} << 16; }

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, static_cast<uint16_t>(v));
    put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

struct Point16 {
    int16_t x = 0, y = 0;
};

// What our own walk of the file found, before libwmf sees a byte.
struct Layout {
    bool placeable = false;
    int64_t left = 0, top = 0, right = 0, bottom = 0;  // placeable bounding box
    uint16_t inch = 0;                                 // placeable units per inch
    size_t header = 0;                                 // offset of the plain header
    uint32_t maxRecordWords = 0;
    std::vector<std::span<const uint8_t>> kept;  // the records libwmf may play, end record last
    std::optional<Point16> windowOrg, windowExt;
    std::optional<uint16_t> mapMode;
    bool makesFont = false;
};

bool readHeader(std::span<const uint8_t> b, Layout& layout) {
    layout.placeable = b.size() >= 4 && u32(b, 0) == kPlaceableKey;
    layout.header = layout.placeable ? kPlaceableBytes : 0;
    if (b.size() < layout.header + kHeaderBytes) return false;
    if (layout.placeable) {
        layout.left = i16(b, 6);
        layout.top = i16(b, 8);
        layout.right = i16(b, 10);
        layout.bottom = i16(b, 12);
        layout.inch = u16(b, 14);
    }
    const uint16_t type = u16(b, layout.header);
    return (type == 1 || type == 2) && u16(b, layout.header + 2) == 9;
}

// WMF stores a point's y before its x.
Point16 pointAt(std::span<const uint8_t> b, size_t at) { return {i16(b, at + 2), i16(b, at)}; }

void noteRecord(std::span<const uint8_t> b, size_t at, uint32_t words, uint16_t function, Layout& layout) {
    const size_t params = at + 6;
    if (function == kSetMapMode && words >= 4 && !layout.mapMode) layout.mapMode = u16(b, params);
    if (function == kSetWindowOrg && words >= 5 && !layout.windowOrg) layout.windowOrg = pointAt(b, params);
    if (function == kSetWindowExt && words >= 5 && !layout.windowExt) layout.windowExt = pointAt(b, params);
    if (function == kCreateFontIndirect) layout.makesFont = true;
}

// ---- what libwmf is handed ---------------------------------------------------------
// libwmf reads a record's parameters without looking at its size, takes
// object handles on trust and walks bitmaps by their headers. Each record
// is therefore checked against what libwmf will read of it; records it
// would ignore, or that we cannot check, are left out, and a file whose
// records break these rules is refused.

enum class Role { Plain, Create, Select, Delete, Dib, DibCreate, Skip };

struct RecordRule {
    uint16_t function;
    uint16_t minWords;  // parameter words libwmf reads
    Role role;
};

constexpr RecordRule kRules[] = {
    {0x001E, 0, Role::Plain},  {0x0127, 1, Role::Plain},  {0x0102, 1, Role::Plain},  {0x0103, 1, Role::Skip},
    {0x0104, 1, Role::Plain},  {0x0106, 1, Role::Plain},  {0x0107, 1, Role::Plain},  {0x012E, 1, Role::Plain},
    {0x0108, 1, Role::Plain},  {0x0201, 2, Role::Plain},  {0x0209, 2, Role::Plain},  {0x020A, 2, Role::Plain},
    {0x020B, 2, Role::Plain},  {0x020C, 2, Role::Plain},  {0x020D, 2, Role::Skip},   {0x020E, 2, Role::Skip},
    {0x020F, 2, Role::Plain},  {0x0211, 2, Role::Skip},   {0x0410, 4, Role::Plain},  {0x0412, 4, Role::Skip},
    {0x0214, 2, Role::Plain},  {0x0213, 2, Role::Plain},  {0x0415, 4, Role::Plain},  {0x0416, 4, Role::Plain},
    {0x0220, 2, Role::Plain},  {0x0418, 4, Role::Plain},  {0x041B, 4, Role::Plain},  {0x061C, 6, Role::Plain},
    {0x0817, 8, Role::Plain},  {0x081A, 8, Role::Plain},  {0x0830, 8, Role::Plain},  {0x041F, 4, Role::Plain},
    {0x0419, 4, Role::Plain},  {0x0548, 5, Role::Plain},  {0x061D, 6, Role::Plain},  {0x0231, 2, Role::Plain},
    {0x0035, 0, Role::Plain},  {0x0324, 1, Role::Plain},  {0x0325, 1, Role::Plain},  {0x0538, 1, Role::Plain},
    {0x0521, 1, Role::Plain},  {0x0A32, 4, Role::Plain},
    {0x02FA, 5, Role::Create}, {0x02FC, 4, Role::Create}, {0x02FB, 9, Role::Create}, {0x00F7, 2, Role::Create},
    {0x012D, 1, Role::Select}, {0x0234, 1, Role::Select}, {0x012C, 1, Role::Select}, {0x012A, 1, Role::Select},
    {0x012B, 1, Role::Select}, {0x0228, 2, Role::Select}, {0x0429, 4, Role::Select},
    {0x01F0, 1, Role::Delete},
    {0x0F43, 11, Role::Dib},   {0x0D33, 9, Role::Dib},    {0x0B41, 10, Role::Dib},   {0x0940, 8, Role::Dib},
    {0x0142, 2, Role::DibCreate},
};

const RecordRule* ruleFor(uint16_t function) {
    for (const RecordRule& r : kRules)
        if (r.function == function) return &r;
    return nullptr;
}

// Where the bitmap starts in a bitmap record's parameters.
size_t dibOffset(uint16_t function) {
    switch (function) {
        case 0x0F43: return 22;  // STRETCHDIB
        case 0x0D33: return 18;  // SETDIBTODEV
        case 0x0B41: return 20;  // DIBSTRETCHBLT
        case 0x0940: return 16;  // DIBBITBLT
        default: return 4;       // DIBCREATEPATTERNBRUSH
    }
}

constexpr int64_t kMaxBitmapPixels = int64_t{1} << 24;

// An uncompressed device-independent bitmap wholly inside the record.
bool bitmapSound(std::span<const uint8_t> p) {
    if (p.size() < 40 || u32(p, 0) != 40) return false;
    const auto width = static_cast<int32_t>(u32(p, 4)), height = static_cast<int32_t>(u32(p, 8));
    const uint16_t planes = u16(p, 12), bits = u16(p, 14);
    const uint32_t compression = u32(p, 16), used = u32(p, 32);
    if (width <= 0 || height == 0 || height == INT32_MIN || planes != 1 || compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    const int64_t rows = std::abs(int64_t{height});
    if (int64_t{width} * rows > kMaxBitmapPixels) return false;
    const uint64_t palette = bits <= 8 ? (used ? used : uint64_t{1} << bits) : used;
    if (bits <= 8 && palette > (uint64_t{1} << bits)) return false;
    if (palette > 256) return false;
    const uint64_t stride = (uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32 * 4;
    return 40 + palette * 4 + stride * static_cast<uint64_t>(rows) <= p.size();
}

// Variable-length records: their counts must fit their sizes.
bool lengthsSound(uint16_t function, std::span<const uint8_t> p) {
    switch (function) {
        case 0x0324:
        case 0x0325: return size_t{u16(p, 0)} * 4 + 2 <= p.size();  // POLYGON, POLYLINE
        case 0x0538: {                                               // POLYPOLYGON
            const size_t polygons = u16(p, 0);
            if (2 + polygons * 2 > p.size()) return false;
            size_t points = 0;
            for (size_t i = 0; i < polygons; ++i) points += u16(p, 2 + i * 2);
            return 2 + polygons * 2 + points * 4 <= p.size();
        }
        case 0x0521: return 2 + (size_t{u16(p, 0)} + 1) / 2 * 2 + 4 <= p.size();  // TEXTOUT
        case 0x0A32: {                                                             // EXTTEXTOUT
            const size_t count = u16(p, 4);
            const size_t rect = (u16(p, 6) & 0x0006) ? 8 : 0;
            return 8 + rect + (count + 1) / 2 * 2 <= p.size();
        }
        case 0x00F7: return 4 + size_t{u16(p, 2)} * 4 <= p.size();  // CREATEPALETTE
        default: return true;
    }
}

// The object table as libwmf will fill it: creation takes the lowest free
// slot; selecting or deleting needs a live one.
class ObjectTable {
public:
    explicit ObjectTable(uint16_t size) : m_live(size, false) {}
    bool create() {
        const auto free = std::find(m_live.begin(), m_live.end(), false);
        if (free == m_live.end()) return false;
        *free = true;
        return true;
    }
    bool live(uint16_t index) const { return index < m_live.size() && m_live[index]; }
    bool remove(uint16_t index) {
        if (!live(index)) return false;
        m_live[index] = false;
        return true;
    }

private:
    std::vector<bool> m_live;
};

// Whether the record may be played (`keep`); false when the file must be
// refused. The mapping mode and the viewport are the player's to choose: the
// window is drawn onto the stated size whatever the file sets (as
// placeable files are meant to be played), so those records are checked
// and left out.
bool checkRecord(uint16_t function, std::span<const uint8_t> p, ObjectTable& objects, bool& keep) {
    keep = false;
    const RecordRule* rule = ruleFor(function);
    if (!rule) return true;  // libwmf would skip it, or we cannot vouch for it
    if (p.size() < size_t{rule->minWords} * 2 || !lengthsSound(function, p)) return false;
    switch (rule->role) {
        case Role::Create: keep = objects.create(); return keep;
        case Role::Select:
            keep = objects.live(u16(p, 0)) && (function != 0x0228 && function != 0x0429 ? true : objects.live(u16(p, 2)));
            return keep;
        case Role::Delete: keep = objects.remove(u16(p, 0)); return keep;
        case Role::Dib: keep = bitmapSound(p.subspan(std::min(p.size(), dibOffset(function)))); return keep;
        case Role::DibCreate:
            keep = bitmapSound(p.subspan(std::min(p.size(), dibOffset(function)))) && objects.create();
            return keep;
        case Role::Skip: return true;
        default: keep = true; return true;
    }
}

// Every record whole up to the end record; libwmf gets nothing past it.
bool walkRecords(std::span<const uint8_t> b, Layout& layout) {
    size_t at = layout.header + kHeaderBytes;
    ObjectTable objects(u16(b, layout.header + 10));
    for (size_t n = 0; n < kMaxRecords; ++n) {
        if (b.size() - at < 6) return false;
        const uint32_t words = u32(b, at);
        const uint16_t function = u16(b, at + 4);
        if (words < 3 || words > (b.size() - at) / 2) return false;
        const std::span<const uint8_t> record = b.subspan(at, size_t{words} * 2);
        noteRecord(b, at, words, function, layout);
        at += record.size();
        bool keep = function == kMetaEof;
        if (!keep && !checkRecord(function, record.subspan(6), objects, keep)) return false;
        if (keep) {
            layout.kept.push_back(record);
            layout.maxRecordWords = std::max(layout.maxRecordWords, words);
        }
        if (function == kMetaEof) return true;
    }
    return false;
}

// Units per inch of a plain file's logical units: a pixel unless the
// mapping mode names a physical unit (the scaled modes leave it to a
// viewport the file cannot state).
uint16_t plainUnitsPerInch(const Layout& layout) {
    switch (layout.mapMode.value_or(1)) {
        case 2: return 254;   // MM_LOMETRIC
        case 3: return 2540;  // MM_HIMETRIC
        case 4: return 100;   // MM_LOENGLISH
        case 5: return 1000;  // MM_HIENGLISH
        case 6: return 1440;  // MM_TWIPS
        default: return kMetafileDpi;
    }
}

// The stated picture: a rectangle in logical units and their size.
struct Frame {
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    uint16_t unitsPerInch = 0;
    int64_t width = 0, height = 0;  // in pixels
    // The logical rectangle drawn onto those pixels: the window the file
    // sets, else the placeable box.
    int64_t drawLeft = 0, drawTop = 0, drawRight = 0, drawBottom = 0;
};

std::optional<Frame> statedFrame(const Layout& layout) {
    if (!layout.placeable && !layout.windowExt) return std::nullopt;
    Frame f;
    if (layout.windowExt) {
        const Point16 org = layout.windowOrg.value_or(Point16{});
        f.drawLeft = org.x;
        f.drawTop = org.y;
        f.drawRight = int64_t{org.x} + std::abs(layout.windowExt->x);
        f.drawBottom = int64_t{org.y} + std::abs(layout.windowExt->y);
    }
    if (layout.placeable) {
        f.left = layout.left, f.top = layout.top, f.right = layout.right, f.bottom = layout.bottom;
        f.unitsPerInch = layout.inch;
        if (!layout.windowExt) f.drawLeft = f.left, f.drawTop = f.top, f.drawRight = f.right, f.drawBottom = f.bottom;
    } else {
        f.left = f.drawLeft, f.top = f.drawTop, f.right = f.drawRight, f.bottom = f.drawBottom;
        f.unitsPerInch = plainUnitsPerInch(layout);
    }
    if (f.drawRight <= f.drawLeft || f.drawBottom <= f.drawTop) return std::nullopt;
    f.width = LengthToPixels(static_cast<double>(f.right - f.left), f.unitsPerInch);
    f.height = LengthToPixels(static_cast<double>(f.bottom - f.top), f.unitsPerInch);
    if (!DrawableSize(f.width, f.height)) return std::nullopt;
    return f;
}

// gd strokes a pen by stamping a square of its width at every point of the
// line, inside one record, where the play's time limit cannot reach: the
// cost grows with the square of the width. Pens are held to kMaxPenPixels
// in the picture, fonts to the drawing's size. Returns the pen's width in
// pixels (0 for other records).
double limitStrokes(std::vector<uint8_t>& out, size_t at, const Frame& frame) {
    constexpr uint16_t kCreatePen = 0x02FA;
    const uint16_t function = u16(out, at + 4);
    if (function != kCreatePen && function != kCreateFontIndirect) return 0;
    const double unitsPerPixel =
        std::max(static_cast<double>(frame.drawRight - frame.drawLeft) / static_cast<double>(frame.width),
                 static_cast<double>(frame.drawBottom - frame.drawTop) / static_cast<double>(frame.height));
    const double most = function == kCreatePen ? kMaxPenPixels * unitsPerPixel
                                               : static_cast<double>(frame.width + frame.height) * unitsPerPixel;
    const auto limit = static_cast<int16_t>(std::clamp(most, 1.0, 32767.0));
    const size_t field = at + 6 + (function == kCreatePen ? 2 : 0);  // pen width x, font height
    const int16_t value = i16(out, field);
    if (value > limit || value < -limit) put16(out, field, static_cast<uint16_t>(value < 0 ? -limit : limit));
    return function == kCreatePen ? std::abs(i16(out, field)) / unitsPerPixel : 0;
}

// The bytes libwmf plays: always placeable, so that one mapping (points
// from logical units by the inch field) covers every file, and with the
// largest record the header names set to the one we measured.
std::vector<uint8_t> playableCopy(std::span<const uint8_t> b, const Layout& layout, const Frame& frame,
                                  double& widestPen) {
    std::vector<uint8_t> out(kPlaceableBytes);
    put32(out, 0, kPlaceableKey);
    put16(out, 6, 0);
    put16(out, 8, 0);
    put16(out, 10, static_cast<uint16_t>(std::min<int64_t>(frame.right - frame.left, 0x7FFF)));
    put16(out, 12, static_cast<uint16_t>(std::min<int64_t>(frame.bottom - frame.top, 0x7FFF)));
    put16(out, 14, frame.unitsPerInch);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= u16(out, i);
    put16(out, 20, checksum);
    out.insert(out.end(), b.begin() + static_cast<std::ptrdiff_t>(layout.header),
               b.begin() + static_cast<std::ptrdiff_t>(layout.header + kHeaderBytes));
    for (std::span<const uint8_t> record : layout.kept) {
        const size_t at = out.size();
        out.insert(out.end(), record.begin(), record.end());
        widestPen = std::max(widestPen, limitStrokes(out, at, frame));
    }
    put32(out, kPlaceableBytes + kFileWordsOffset, static_cast<uint32_t>((out.size() - kPlaceableBytes) / 2));
    put32(out, kPlaceableBytes + kMaxRecordOffset, layout.maxRecordWords);
    return out;
}

// ---- libwmf ------------------------------------------------------------------------

struct Frame;

struct PlayState {
    size_t bytes = 0;
    void (*deviceBegin)(wmfAPI*) = nullptr;
    void (*deviceEnd)(wmfAPI*) = nullptr;
    bool cleared = false;
    // Where the page goes before the layer disposes of it.
    const Frame* frame = nullptr;
    int supersampling = 1;
    TRaster* image = nullptr;
    bool stored = false;
};

PlayState& stateOf(void* context) { return *static_cast<PlayState*>(context); }

void* budgetMalloc(void* context, size_t size) {
    PlayState& s = stateOf(context);
    if (size > kMaxLibraryBytes - s.bytes) return nullptr;
    void* p = std::malloc(size);
    if (p) s.bytes += malloc_usable_size(p);
    return p;
}

void* budgetRealloc(void* context, void* mem, size_t size) {
    PlayState& s = stateOf(context);
    const size_t old = mem ? malloc_usable_size(mem) : 0;
    if (size > old && size - old > kMaxLibraryBytes - s.bytes) return nullptr;
    void* p = std::realloc(mem, size);
    if (p) s.bytes = s.bytes - old + malloc_usable_size(p);
    return p;
}

void budgetFree(void* context, void* mem) {
    if (!mem) return;
    stateOf(context).bytes -= std::min(stateOf(context).bytes, malloc_usable_size(mem));
    std::free(mem);
}

// gd's layer starts from an opaque white page; ours starts clear, so what
// the metafile does not paint stays transparent. The layer keeps its page
// as the first member of its private data; it is used only when it is the
// true-colour page of the size we asked for.
gdImage* pageOf(wmfAPI* api) {
    const wmf_gd_t* device = WMF_GD_GetData(api);
    if (!device || !device->gd_data) return nullptr;
    gdImage* page = *static_cast<gdImage**>(device->gd_data);
    if (!page || !page->trueColor || !page->tpixels) return nullptr;
    if (page->sx != static_cast<int>(device->width) || page->sy != static_cast<int>(device->height)) return nullptr;
    return page;
}

void storeGdPixels(const gdImage& page, const Frame& f, int s, TRaster& out);

void clearPage(wmfAPI* api) {
    PlayState& s = stateOf(api->status.context);
    s.deviceBegin(api);
    gdImage* page = pageOf(api);
    if (!page) return;
    for (int y = 0; y < page->sy; ++y) std::fill(page->tpixels[y], page->tpixels[y] + page->sx, gdTrueColorAlpha(0, 0, 0, gdAlphaTransparent));
    s.cleared = true;
}

// The page is copied out as the play ends; the layer then keeps and frees
// it. (Asked to hand the page over instead, it leaks it: its destructor is
// not exported.)
void keepPage(wmfAPI* api) {
    PlayState& s = stateOf(api->status.context);
    const gdImage* page = pageOf(api);
    if (page && s.cleared && s.frame && s.image) {
        storeGdPixels(*page, *s.frame, s.supersampling, *s.image);
        s.stored = true;
    }
    s.deviceEnd(api);
}

struct ApiCloser {
    void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};
using ApiHandle = std::unique_ptr<wmfAPI, ApiCloser>;

ApiHandle createApi(PlayState& state) {
    wmfAPI_Options options{};
    options.context = &state;
    options.malloc = budgetMalloc;
    options.realloc = budgetRealloc;
    options.free = budgetFree;
    options.function = wmf_gd_function;
    const unsigned long flags =
        WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
    wmfAPI* api = nullptr;
    if (wmf_api_create(&api, flags, &options) != wmf_E_None || !api) return nullptr;
    // The device hooks find the play's state through the status context;
    // the child's time limit does the stopping, so the status never stops it.
    wmf_status_function(api, &state, [](void*, float) { return 0; });
    return ApiHandle(api);
}

// Drawn larger only while the picture stays small and the widest pen
// stays within kMaxPenPixels on the larger page.
int supersampling(const Frame& f, double widestPen) {
    for (int s = kMaxSupersampling; s > 1; --s)
        if (f.width * f.height * s * s <= kMaxSupersampledPixels && widestPen * s <= kMaxPenPixels) return s;
    return 1;
}

// gd keeps 7-bit alpha, 127 being clear. Each output pixel averages its
// s x s samples weighted by their coverage.
void storeGdPixels(const gdImage& page, const Frame& f, int s, TRaster& out) {
    const uint32_t samples = static_cast<uint32_t>(s * s);
    StoreDrawnPixels(static_cast<int32_t>(f.width), static_cast<int32_t>(f.height), out, [&](int32_t x, int32_t y) {
        uint32_t sumA = 0, sumR = 0, sumG = 0, sumB = 0;
        for (int dy = 0; dy < s; ++dy) {
            const int* row = page.tpixels[y * s + dy] + static_cast<ptrdiff_t>(x) * s;
            for (int dx = 0; dx < s; ++dx) {
                const auto p = static_cast<uint32_t>(row[dx]);
                const uint32_t a = (127 - std::min<uint32_t>((p >> 24) & 0x7F, 127)) * 255 / 127;
                sumA += a;
                sumR += a * ((p >> 16) & 0xFF);
                sumG += a * ((p >> 8) & 0xFF);
                sumB += a * (p & 0xFF);
            }
        }
        if (sumA == 0) return TDrawnPixel{};
        auto channel = [&](uint32_t sum) { return static_cast<uint8_t>((sum + sumA / 2) / sumA); };
        return TDrawnPixel{channel(sumR), channel(sumG), channel(sumB),
                           static_cast<uint8_t>((sumA + samples / 2) / samples)};
    });
}

bool play(std::vector<uint8_t>& file, const Layout& layout, const Frame& frame, double widestPen, TRaster& image) {
    PlayState state;
    ApiHandle api = createApi(state);
    if (!api) return false;
    if (wmf_mem_open(api.get(), file.data(), static_cast<long>(file.size())) != wmf_E_None) return false;
    wmfD_Rect box{};
    if (wmf_scan(api.get(), 0, &box) != wmf_E_None) return false;
    auto* functions = static_cast<wmfFunctionReference*>(api->function_reference);
    state.deviceBegin = functions->device_begin;
    state.deviceEnd = functions->device_end;
    if (!state.deviceBegin || !state.deviceEnd) return false;
    functions->device_begin = clearPage;
    functions->device_end = keepPage;
    const int s = supersampling(frame, widestPen);
    state.frame = &frame;
    state.supersampling = s;
    state.image = &image;
    wmf_gd_t* device = WMF_GD_GetData(api.get());
    // No output named: the layer draws and writes nothing.
    device->type = wmf_gd_png;
    device->width = static_cast<unsigned>(frame.width * s);
    device->height = static_cast<unsigned>(frame.height * s);
    // The drawn rectangle in libwmf's points, counted from the window origin.
    const Point16 org = layout.windowOrg.value_or(Point16{});
    const double k = kPointsPerInch / frame.unitsPerInch;
    auto point = [&](int64_t v, int16_t origin) { return static_cast<float>(static_cast<double>(v - origin) * k); };
    device->bbox.TL = {point(frame.drawLeft, org.x), point(frame.drawTop, org.y)};
    device->bbox.BR = {point(frame.drawRight, org.x), point(frame.drawBottom, org.y)};
    return wmf_play(api.get(), 0, &box) == wmf_E_None && state.stored;
}

bool libwmfHasFonts() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kLibwmfFontDir, error))
        if (entry.path().extension() == ".t1") return true;
    return false;
}

bool decodeInto(std::span<const uint8_t> bytes, TRaster& image, TIOParams& params, TProgressContext& ctx,
                bool paramsOnly) {
    Layout layout;
    if (!readHeader(bytes, layout) || !walkRecords(bytes, layout)) return false;
    const std::optional<Frame> frame = statedFrame(layout);
    if (!frame) return false;
    params.ImageWidth = params.OriginalWidth = static_cast<int32_t>(frame->width);
    params.ImageHeight = params.OriginalHeight = static_cast<int32_t>(frame->height);
    params.DotsPerInchX = params.DotsPerInchY = kMetafileDpi;
    params.ChannelBits = 8;
    params.ChannelCount = 4;
    params.SetImageCount(1);
    if (paramsOnly) return true;
    if (layout.makesFont && !libwmfHasFonts())
        return Reject(ctx, TReadError::Unsupported,
                      std::string("libwmf cannot load any font: there are none in ") + kLibwmfFontDir +
                          " (Debian's fonts-urw-base35)");
    double widestPen = 0;
    std::vector<uint8_t> file = playableCopy(bytes, layout, *frame, widestPen);
    // libwmf can still crash, or spend minutes inside one record, on data
    // that passes the checks above: it plays in a process of its own,
    // under the metafiles' time limit.
    return DrawIsolated(
        static_cast<int32_t>(frame->width), static_cast<int32_t>(frame->height),
        [&](TRaster& picture) { return play(file, layout, *frame, widestPen, picture); }, image, ctx);
}

void readWmfImage(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ReadWmfStream(stream, image, params, ctx, paramsOnly);
}

}  // namespace

void ReadWmfStream(TStream& stream, TRaster& image, TIOParams& params, TProgressContext& ctx, bool paramsOnly) {
    ReadMetafileStream(stream, image, params, ctx, paramsOnly, decodeInto);
}

const TImageReader& WmfImageReader() {
    static const TImageReader reader{readWmfImage};
    return reader;
}

}  // namespace loopsmith

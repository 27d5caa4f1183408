/*
 * Holds the process-wide list of file formats, seeded from the built-in table and changed at run
 * time by registration and unregistration. Each built-in row becomes a TFileFormatInfo through
 * rowInfo, and the list is built on the first call to registry(). Every lookup walks the list
 * under the mutex and returns a pointer to the first matching entry, so table order and
 * registration order decide ties. Entries live in std::list nodes, which push_back and splice
 * never move, and unregistering moves a node to the retired list, so pointers handed out stay
 * valid. The media row is kept apart from the list.
 */
#include "formats/format_registry.h"

#include <algorithm>
#include <cctype>
#include <list>
#include <mutex>

#include "formats/builtin_readers.h"
#include "imaging/image_reader.h"

namespace loopsmith {

namespace {

using enum TFrameLayout;

// One line of the built-in table; rowInfo copies each field into the registry entry of the same
// name.
struct BuiltInFormat {
    TFileKind kind;
    const char* description;
    const char* extensions;
    uint16_t dialogPages;
    bool readable;
    bool writable;
    TFrameLayout layout;
};

// Registry order decides extension lookups. The row is the only place a
// format lives: detection runs by kind, the reader comes from BuiltInReader.
constexpr BuiltInFormat kBuiltInFormats[] = {
    // kind      description                          extensions                                      pages  read   write  layout
    {fkTIFF,   "TIFF Bitmap",                       "TIF;TIFF;FAX;G3N;G3F;XIF",                          8, true,  true,  Pages},
    {fkGIF,    "CompuServe Bitmap",                 "GIF",                                              16, true,  true,  Animation},
    {fkJPEG,   "JPEG Bitmap",                       "JPG;JPEG;JPE;JIF",                                  4, true,  true,  Single},
    {fkPCX,    "PaintBrush",                        "PCX",                                              64, true,  true,  Single},
    {fkBMP,    "Windows Bitmap",                    "BMP;DIB;RLE",                                      32, true,  true,  Single},
    {fkBMPRAW, "Raw Bitmap",                        "",                                                  0, true,  true,  Single},
    {fkICO,    "Windows Icon",                      "ICO",                                               0, true,  true,  Pages},
    {fkCUR,    "Windows Cursor",                    "CUR",                                               0, true,  false, Single},
    {fkPNG,    "Portable Network Graphics",         "PNG",                                             128, true,  true,  Single},
    {fkDICOM,  "DICOM Bitmap",                      "DCM;DIC;DICOM;V2",                                  0, true,  false, Pages},
    {fkWMF,    "Windows Metafile",                  "WMF",                                               0, true,  false, Single},
    {fkEMF,    "Enhanced Windows Metafile",         "EMF",                                               0, true,  false, Single},
    {fkTGA,    "Targa Bitmap",                      "TGA;TARGA;VDA;ICB;VST;PIX",                       256, true,  true,  Single},
    {fkPXM,    "Portable Pixmap, GrayMap, BitMap",  "PXM;PPM;PGM;PBM",                                   0, true,  true,  Single},
    {fkWBMP,   "Wireless Bitmap",                   "WBMP",                                              0, true,  true,  Single},
    {fkJP2,    "JPEG2000",                          "JP2",                                             512, true,  true,  Single},
    {fkJ2K,    "JPEG2000 Code Stream",              "J2K;JPC;J2C",                                     512, true,  true,  Single},
    {fkPS,     "PostScript Level 2",                "PS;EPS",                                            0, false, true,  Single},
    {fkPDF,    "Adobe PDF",                         "PDF",                                               0, false, true,  Single},
    {fkDCX,    "Multipage PCX",                     "DCX",                                               0, true,  true,  Pages},
    {fkRAW,    "Camera RAW",                        "CRW;CR2;NEF;RAW;PEF;RAF;X3F;BAY;ORF;SRF;MRW;DCR;SR2", 0, true,  false, Single},
    {fkPSD,    "Photoshop PSD",                     "PSD",                                               0, true,  true,  Single},
    {fkHDP,    "Microsoft HD Photo",                "WDP;HDP",                                           0, true,  true,  Pages},
    {fkAVI,    "Windows Video",                     "AVI",                                               0, true,  false, Video},
};

// Everything else FFmpeg plays. It has no kind code of its own and is not in
// the list, so no extension lookup or content test lands on it by accident.
constexpr BuiltInFormat kMediaFormat = {
    fkUnknown, "Video", "MPG;MPEG;WMV;MP4;MKV;MOV;WEBM;M4V;FLV;OGV;3GP;TS;MTS;M2TS;VOB;ASF", 0, true, false, Video};

// Built-in entries are marked internal and get no content test, so their TestProc stays empty. The
// reader is taken from BuiltInReader by kind, not stored in the table.
TFileFormatInfo rowInfo(const BuiltInFormat& row) {
    TFileFormatInfo info;
    info.Kind = row.kind;
    info.Description = row.description;
    info.Extensions = row.extensions;
    info.Internal = true;
    info.DialogPages = row.dialogPages;
    info.ReadProc = row.readable;
    info.WriteProc = row.writable;
    info.Reader = BuiltInReader(row.kind);
    info.Layout = row.layout;
    return info;
}

// Appends the rows in table order, which is the order extension lookups walk.
std::list<TFileFormatInfo> buildRegistry() {
    std::list<TFileFormatInfo> formats;
    for (const BuiltInFormat& row : kBuiltInFormats) formats.push_back(rowInfo(row));
    return formats;
}

// Loads and exports on other threads look formats up while the program may
// register one, so every walk and change holds the lock. An unregistered
// entry is retired rather than freed: a load that found it may still be
// reading with it.
struct Registry {
    std::mutex mutex;
    // Initialised from the built-in table when the Registry is constructed, on the first
    // registry() call.
    std::list<TFileFormatInfo> formats = buildRegistry();
    // Nodes taken out of the list by UnregisterFileFormat. This file only ever adds to it, so
    // their addresses stay valid.
    std::list<TFileFormatInfo> retired;
};

// A function-local static is constructed once, on first use, even when the first calls race, so
// the built-in list exists before any lookup walks it.
Registry& registry() {
    static Registry instance;
    return instance;
}

// The lock is released on return, but the pointer points into a list node that later registration
// or unregistration neither moves nor frees.
template <class Pred>
const TFileFormatInfo* findFirst(Pred pred) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const TFileFormatInfo& info : r.formats)
        if (pred(info)) return &info;
    return nullptr;
}

// Each char goes through unsigned char because std::tolower is undefined for negative values other
// than EOF.
std::string lowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Sets `item` to the n-th ";"-separated item; false past the end.
bool extensionItem(std::string_view list, int n, std::string_view& item) {
    if (n < 0) return false;
    size_t start = 0;
    // Example: list "TIF;TIFF", n = 1. At i = 0 the ';' is found at 3 and start moves to 4; at i =
    // 1 no ';' is found, end becomes 8 and the item is "TIFF". An empty list yields one empty item
    // for n = 0 and false for n = 1.
    for (int i = 0;; ++i) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        if (i == n) {
            item = list.substr(start, end - start);
            return true;
        }
        // The last item has just been passed, so any larger n is out of range.
        if (end == list.size()) return false;
        start = end + 1;
    }
}

// Items are lowered one by one, so the stored upper-case lists match the lowered extension.
bool listContains(std::string_view list, std::string_view lowerExtension) {
    std::string_view item;
    for (int i = 0; extensionItem(list, i, item); ++i)
        if (!item.empty() && lowerCase(item) == lowerExtension) return true;
    return false;
}

}  // namespace

// Copies under the lock, so the caller can walk the result while other threads register or
// unregister.
std::vector<TFileFormatInfo> FileFormats() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return {r.formats.begin(), r.formats.end()};
}

const TFileFormatInfo* FindFormatByExtension(std::string_view extension) {
    std::string wanted = lowerCase(extension);
    // Only one dot is stripped: ".gif" finds the GIF row, "..gif" finds nothing.
    if (!wanted.empty() && wanted.front() == '.') wanted.erase(0, 1);
    // An empty item never matches, so a name without extension does not
    // land on the raw bitmap entry, whose list is empty.
    if (wanted.empty()) return nullptr;
    // The first entry in list order wins, so a registered format that also claims "TIF" is not
    // found while the TIFF row is in the list.
    return findFirst([&](const TFileFormatInfo& info) { return listContains(info.Extensions, wanted); });
}

// When several entries share a kind, the first one in list order is returned; built-in rows come
// before registered ones.
const TFileFormatInfo* FindFormatByKind(TFileKind kind) {
    return findFirst([kind](const TFileFormatInfo& info) { return info.Kind == kind; });
}

std::string FileNameExtension(const std::filesystem::path& fileName) {
    std::string name = fileName.filename().string();
    // Only the last path component is searched, so dots in folder names are ignored. Examples:
    // "a/b.c/photo.JPG" gives "jpg", "archive.tar.gz" gives "gz", ".hidden" gives "hidden",
    // "name." gives an empty string.
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : lowerCase(std::string_view(name).substr(dot + 1));
}

const TImageReader* EntryReader(const TFileFormatInfo* info) {
    // An entry counts as having a reader only when that reader also has a Decode routine.
    return info && info->Reader && info->Reader->Decode ? info->Reader : nullptr;
}

bool HasReaderForExtension(const std::filesystem::path& fileName) {
    const TFileFormatInfo* info = FindFormatByExtension(FileNameExtension(fileName));
    // Checks only the read flag, not the reader object, so this can be true where EntryReader
    // gives null.
    return info && info->ReadProc;
}

// Built once, on first call, and kept outside the registry list, so no lookup by extension or kind
// returns it.
const TFileFormatInfo& MediaFormat() {
    static const TFileFormatInfo media = rowInfo(kMediaFormat);
    return media;
}

// Items come back as stored, upper case for built-in rows. The raw bitmap row's empty list gives
// an empty string for n = 0 as well as past the end.
std::string FormatExtension(TFileKind kind, int n) {
    const TFileFormatInfo* info = FindFormatByKind(kind);
    std::string_view item;
    if (!info || !extensionItem(info->Extensions, n, item)) return {};
    return std::string(item);
}

// Appends after every existing entry, so the new entry loses extension ties to earlier ones.
// push_back leaves existing nodes, and pointers to them, in place.
void RegisterFileFormat(TFileFormatInfo info) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.formats.push_back(std::move(info));
}

void UnregisterFileFormat(TFileKind kind) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = std::find_if(r.formats.begin(), r.formats.end(), [kind](const TFileFormatInfo& f) { return f.Kind == kind; });
    // splice relinks the node into the retired list without copying or freeing it, so an entry
    // pointer a lookup returned earlier still points at live data.
    if (it != r.formats.end()) r.retired.splice(r.retired.end(), r.formats, it);
}

}  // namespace loopsmith

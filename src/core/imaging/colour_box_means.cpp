/*
 * Groups a row's colour boxes once, at construction, for the vector units. Runs of four boxes that
 * fit one 64-byte load go to the AVX-512 byte-permute path, and single boxes that fit one 16-byte
 * load go to the SSSE3 shuffle path. Any other box is recorded as left over. Because the lane
 * tables and reciprocals are built ahead of time, Run only loads, gathers, sums against zero,
 * multiplies by the reciprocal and stores three bytes per box. Without the x86 path every box is
 * left over and Run writes nothing.
 */
#include "imaging/colour_box_means.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define LOOPSMITH_X86_BOXES 1
#endif
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 conversions start from a deliberately undefined register.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace loopsmith {

namespace {

constexpr int32_t kMinSingleBox = 2, kMaxSingleBox = 5;
constexpr int32_t kMaxQuadBox = 8;  // one sum of absolute differences covers 8 bytes
// These are the bytes read by one SSSE3 load and one AVX-512 load. A box must lie within its load,
// and the load must lie within the row.
constexpr int32_t kSingleBytes = 16, kQuadBytes = 64;
// A shuffle index with its high bit set makes pshufb write zero, so unused lanes add nothing to a
// sum.
constexpr uint8_t kZeroLane = 0x80;

#ifdef LOOPSMITH_X86_BOXES
bool haveSsse3() {
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}

bool haveBytePermutes() {
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                             __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    return have;
}
#else
bool haveSsse3() { return false; }
bool haveBytePermutes() { return false; }
#endif

}  // namespace

TColourBoxMeans::TColourBoxMeans(const std::vector<int32_t>& firstByte, const std::vector<int32_t>& count,
                                 int32_t rowBytes) {
    const auto boxes = static_cast<int32_t>(firstByte.size());
    const bool quads = haveBytePermutes(), singles = haveSsse3();
    // Boxes are taken greedily in order, with a quad tried first at each position. A box goes
    // single only when the four boxes starting at it cannot form a quad.
    for (int32_t box = 0; box < boxes;) {
        if (quads && box + 4 <= boxes && addQuad(firstByte, count, box, rowBytes)) {
            box += 4;
            continue;
        }
        const auto i = static_cast<size_t>(box);
        if (!singles || !addSingle(firstByte[i], count[i], box, rowBytes)) m_leftOver.push_back(box);
        ++box;
    }
}

bool TColourBoxMeans::addQuad(const std::vector<int32_t>& firstByte, const std::vector<int32_t>& count,
                              int32_t box, int32_t rowBytes) {
    const int32_t base = firstByte[static_cast<size_t>(box)];
    // The load at base reads 64 bytes, so it must end within the row.
    if (base + kQuadBytes > rowBytes) return false;
    for (int32_t b = box; b < box + 4; ++b) {
        const auto i = static_cast<size_t>(b);
        // Each box needs 1 to 8 pixels and must end inside the window. For example, with base 0, a
        // box at byte 45 with 6 pixels uses bytes 45 to 62 and fits; with 7 pixels it would reach
        // byte 65.
        if (count[i] < 1 || count[i] > kMaxQuadBox || firstByte[i] + 3 * count[i] > base + kQuadBytes) return false;
    }
    TQuad& q = m_quads.emplace_back();
    q.firstByte = base;
    q.box = box;
    std::fill(std::begin(q.sumsLow), std::end(q.sumsLow), uint8_t{0});
    std::fill(std::begin(q.sumsHigh), std::end(q.sumsHigh), uint8_t{0});
    // Sum s averages channel s % 3 (blue, green, red) of box box + s / 3, so the twelve means come
    // out in the order of the four boxes' bgr triples in out.
    for (int32_t sum = 0; sum < 12; ++sum) {
        const auto i = static_cast<size_t>(box + sum / 3);
        const int32_t channel = sum % 3;
        uint8_t* lanes = sum < 8 ? q.sumsLow : q.sumsHigh;
        uint64_t& used = sum < 8 ? q.lowLanes : q.highLanes;
        // Each sum owns an 8-byte group because a sum of absolute differences adds eight bytes per
        // 64-bit lane.
        const int32_t group = 8 * (sum % 8);
        for (int32_t k = 0; k < count[i]; ++k) {
            // This is an index into the 64-byte load. For example, the green sum of a box 6 bytes
            // past base picks bytes 7, 10, 13 and so on. The used bit keeps this lane in the
            // masked permute.
            lanes[group + k] = static_cast<uint8_t>(firstByte[i] - base + 3 * k + channel);
            used |= uint64_t{1} << (group + k);
        }
        // The unset entries of divide stay zero, and the store masks off their lanes.
        q.divide[sum] = ShortBoxReciprocal(count[i]);
    }
    return true;
}

bool TColourBoxMeans::addSingle(int32_t firstByte, int32_t count, int32_t box, int32_t rowBytes) {
    // The upper bound keeps the last red byte, 3 * (count - 1) + 2, inside 16 bytes: 14 for 5
    // pixels, 17 for 6. The lower bound keeps the reciprocal in 16 bits, since
    // ShortBoxReciprocal(1) is 65537.
    if (count < kMinSingleBox || count > kMaxSingleBox || firstByte + kSingleBytes > rowBytes) return false;
    TSingle& s = m_singles.emplace_back();
    s.firstByte = firstByte;
    s.box = box;
    std::fill(std::begin(s.blueGreen), std::end(s.blueGreen), kZeroLane);
    std::fill(std::begin(s.red), std::end(s.red), kZeroLane);
    for (int32_t k = 0; k < count; ++k) {
        // Blue goes in the low 8 bytes and green in the high 8, so one sum of absolute differences
        // yields both sums.
        s.blueGreen[k] = static_cast<uint8_t>(3 * k);
        s.blueGreen[8 + k] = static_cast<uint8_t>(3 * k + 1);
        s.red[k] = static_cast<uint8_t>(3 * k + 2);
    }
    // For example, 3 pixels give a reciprocal of 21846. A sum of 765 times 21846, shifted right by
    // 16, gives 255.
    s.divide = static_cast<uint16_t>(ShortBoxReciprocal(count));
    return true;
}

#ifdef LOOPSMITH_X86_BOXES
namespace {

// Twelve sums, one per channel of four boxes, from one 64-byte load.
__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) void runQuads(
    const uint8_t* row, uint8_t* out, const std::vector<TColourBoxMeans::TQuad>& quads) {
    const __m512i zero = _mm512_setzero_si512();
    for (const TColourBoxMeans::TQuad& q : quads) {
        const __m512i pixels = _mm512_loadu_si512(row + q.firstByte);
        const __m512i low = _mm512_maskz_permutexvar_epi8(q.lowLanes, _mm512_load_si512(q.sumsLow), pixels);
        const __m512i high = _mm512_maskz_permutexvar_epi8(q.highLanes, _mm512_load_si512(q.sumsHigh), pixels);
        // Each 64-bit lane holds one channel sum. Narrowing and joining the two halves gives
        // sixteen 32-bit sums.
        const __m256i lowSums = _mm512_cvtepi64_epi32(_mm512_sad_epu8(low, zero));
        const __m256i highSums = _mm512_cvtepi64_epi32(_mm512_sad_epu8(high, zero));
        const __m512i sums = _mm512_inserti64x4(_mm512_castsi256_si512(lowSums), highSums, 1);
        const __m512i means = _mm512_srli_epi32(_mm512_mullo_epi32(sums, _mm512_loadu_si512(q.divide)), 16);
        // Only the low 12 bytes are stored, which are the four boxes' triples. The bytes after
        // them are left untouched.
        _mm_mask_storeu_epi8(out + 3 * q.box, 0x0FFF, _mm512_cvtepi32_epi8(means));
    }
}

__attribute__((target("ssse3"))) void runSingles(const uint8_t* row, uint8_t* out,
                                               const std::vector<TColourBoxMeans::TSingle>& singles) {
    const __m128i zero = _mm_setzero_si128();
    // This picks the low bytes of 16-bit lanes 0, 2 and 4.
    const __m128i pickMeans = _mm_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    for (const TColourBoxMeans::TSingle& s : singles) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + s.firstByte));
        const __m128i blueGreen =
            _mm_shuffle_epi8(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.blueGreen)));
        const __m128i red = _mm_shuffle_epi8(pixels, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.red)));
        // 16-bit lanes 0, 2 and 4 hold the blue, green and red sums.
        const __m128i sums = _mm_packs_epi32(_mm_sad_epu8(blueGreen, zero), _mm_sad_epu8(red, zero));
        // mulhi keeps (sum * divide) >> 16, the same division the quads use.
        const __m128i means = _mm_mulhi_epu16(sums, _mm_set1_epi16(static_cast<short>(s.divide)));
        const auto bgr = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi8(means, pickMeans)));
        std::memcpy(out + 3 * s.box, &bgr, 3);
    }
}

}  // namespace
#endif

void TColourBoxMeans::Run(const uint8_t* row, uint8_t* out) const {
#ifdef LOOPSMITH_X86_BOXES
    // No box is in both lists, so the order of the two runs does not matter.
    if (!m_quads.empty()) runQuads(row, out, m_quads);
    if (!m_singles.empty()) runSingles(row, out, m_singles);
#else
    (void)row;
    (void)out;
#endif
}

}  // namespace loopsmith

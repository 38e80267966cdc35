// Finding the failure texts in a block. Each text has an anchor, two characters of its own
// that reports hardly show elsewhere ("**", "<u", "<i", "ba", "by", "kn"); the block is scanned
// once for the anchors, 32 or 16 bytes at a time (AVX2 when the processor has it, else SSE2),
// and a text is compared only where its anchor stands.
#include "report/failure_texts.h"

#include <cstring>
#ifdef __x86_64__
#include <immintrin.h>
#endif

namespace zolk {
namespace {

constexpr std::array<std::string_view, 6> anchor_pairs{"**", "<u", "<i", "ba", "by", "kn"};

struct Anchored {
    std::array<std::uint8_t, failure_texts.size()> offset{};   // of the anchor in the text
    // The texts whose anchor starts with a character: looked at where that character stands.
    std::array<std::uint64_t, failure_texts.size()> head{};    // the first (up to) eight characters, little-endian
    std::array<std::uint64_t, failure_texts.size()> mask{};    // the bits of head that count
    std::array<FailureSet, 256> texts_by_char{};                // the texts anchored on a character
};

constexpr Anchored make_anchors()
{
    Anchored a;
    for (std::size_t i = 0; i < failure_texts.size(); ++i) {
        const std::string_view text = failure_texts[i];
        std::size_t at = std::string_view::npos;
        for (std::string_view pair : anchor_pairs) at = std::min(at, text.find(pair));
        if (at == std::string_view::npos) throw "a failure text without an anchor";
        a.offset[i] = static_cast<std::uint8_t>(at);
        for (std::size_t k = 0; k < 8 && k < text.size(); ++k) {
            a.head[i] |= std::uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
            a.mask[i] |= std::uint64_t{0xFF} << (8 * k);
        }
        a.texts_by_char[static_cast<unsigned char>(text[at])] |= FailureSet{1} << i;
    }
    return a;
}
constexpr Anchored anchors = make_anchors();

// The texts anchored at position p of the block that stand there whole.
inline FailureSet texts_at(std::string_view block, std::size_t p, FailureSet found)
{
    FailureSet hits = 0;
    for (FailureSet t = anchors.texts_by_char[static_cast<unsigned char>(block[p])] & ~found; t; t &= t - 1) {
        const auto i = static_cast<std::size_t>(__builtin_ctz(t));
        if (p < anchors.offset[i]) continue;
        const std::size_t start = p - anchors.offset[i];
        const std::string_view text = failure_texts[i];
        if (block.size() - start < text.size()) continue;
        if (block.size() - start >= 8) {
            std::uint64_t head;
            std::memcpy(&head, block.data() + start, 8);
            if ((head & anchors.mask[i]) != anchors.head[i]) continue;
        }
        if (block.substr(start, text.size()) == text) hits |= FailureSet{1} << i;
    }
    return hits;
}

#ifdef __x86_64__
__attribute__((target("avx2"))) FailureSet find_failures_avx2(std::string_view block)
{
    FailureSet found = 0;
    std::size_t p = 0;
    const std::size_t n = block.size();
    __m256i first[anchor_pairs.size()], second[anchor_pairs.size()];
    for (std::size_t k = 0; k < anchor_pairs.size(); ++k) {
        first[k] = _mm256_set1_epi8(anchor_pairs[k][0]);
        second[k] = _mm256_set1_epi8(anchor_pairs[k][1]);
    }
    for (; p + 33 <= n; p += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.data() + p));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block.data() + p + 1));
        __m256i eq = _mm256_setzero_si256();
        for (std::size_t k = 0; k < anchor_pairs.size(); ++k)
            eq = _mm256_or_si256(eq, _mm256_and_si256(_mm256_cmpeq_epi8(x, first[k]), _mm256_cmpeq_epi8(y, second[k])));
        for (unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(eq)); bits; bits &= bits - 1)
            found |= texts_at(block, p + static_cast<std::size_t>(__builtin_ctz(bits)), found);
    }
    for (; p < n; ++p)
        if (anchors.texts_by_char[static_cast<unsigned char>(block[p])]) found |= texts_at(block, p, found);
    return found;
}

const bool has_avx2 = __builtin_cpu_supports("avx2");
#endif

}  // namespace

FailureSet find_failures(std::string_view block)
{
#ifdef __x86_64__
    if (has_avx2) return find_failures_avx2(block);
#endif
    FailureSet found = 0;
    std::size_t p = 0;
    const std::size_t n = block.size();
#ifdef __SSE2__
    __m128i first[anchor_pairs.size()], second[anchor_pairs.size()];
    for (std::size_t k = 0; k < anchor_pairs.size(); ++k) {
        first[k] = _mm_set1_epi8(anchor_pairs[k][0]);
        second[k] = _mm_set1_epi8(anchor_pairs[k][1]);
    }
    for (; p + 17 <= n; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + p));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + p + 1));
        __m128i eq = _mm_setzero_si128();
        for (std::size_t k = 0; k < anchor_pairs.size(); ++k)
            eq = _mm_or_si128(eq, _mm_and_si128(_mm_cmpeq_epi8(x, first[k]), _mm_cmpeq_epi8(y, second[k])));
        for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(eq)); bits; bits &= bits - 1)
            found |= texts_at(block, p + static_cast<std::size_t>(__builtin_ctz(bits)), found);
    }
#endif
    for (; p < n; ++p)
        if (anchors.texts_by_char[static_cast<unsigned char>(block[p])]) found |= texts_at(block, p, found);
    return found;
}

FailureSet find_failures_plainly(std::string_view block)
{
    FailureSet found = 0;
    for (std::size_t i = 0; i < failure_texts.size(); ++i)
        if (block.find(failure_texts[i]) != std::string_view::npos) found |= FailureSet{1} << i;
    return found;
}

}  // namespace zolk

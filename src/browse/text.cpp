/*
 * Turns the bytes of a trace line into wide characters for the terminal. screen_text walks the
 * line and asks decode for one character at a time; a length of zero makes it show one '.' and go
 * on at the very next byte, so a broken sequence does not swallow good bytes after it.
 */
#include "browse/text.h"

#include <cwchar>

namespace zolk::browse {

namespace {

// The character that the UTF-8 sequence at s[i] encodes, and its length; none (n = 0) when the
// bytes there are no valid, shortest sequence of a character.
char32_t decode(std::string_view s, std::size_t i, std::size_t& n)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char c = b(0);
    n = 0;
    std::size_t len;
    char32_t cp;
    if (c < 0x80) {
        n = 1;
        return c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // E0 80 80 gives 0, below 0x800 and so not the shortest form; ED A0 80 gives 0xD800, a
    // surrogate. n is still 0 here.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    n = len;
    return cp;
}

}  // namespace

std::wstring screen_text(std::string_view line, bool utf8)
{
    std::wstring out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size();) {
        std::size_t n;
        const char32_t cp = decode(line, i, n);
        if (n == 0) {
            out += L'.';
            ++i;
            continue;
        }
        i += n;
        if (cp == U'\t') {
            // Always at least one blank: 3 characters so far get five more, 8 get eight.
            do out += L' ';
            while (out.size() % 8 != 0);
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (!utf8 && cp >= 0x80) || cp == U'\n' || cp == U'\r') {
            out += L'.';
        } else {
            const wchar_t w = static_cast<wchar_t>(cp);
            out += cp >= 0x80 && ::wcwidth(w) < 1 ? L'.' : w;
        }
    }
    return out;
}

}  // namespace zolk::browse

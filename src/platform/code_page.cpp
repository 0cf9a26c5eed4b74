// Windows-1252 conversions through glibc's iconv, one pair of converters cached per thread.
#include "platform/code_page.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <iconv.h>
#include <locale.h>

#include <memory>
#include <type_traits>

namespace hx {
namespace {

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

// Transliteration looks at the calling thread's LC_CTYPE: under "C" it gives "?" for almost
// everything, and the window toolkit switches the process to the user's locale. Pinning C.UTF-8
// makes the result the same on every thread and machine. The locale lives as long as the process
// (never freed): a thread still converting while the process exits must not find it gone.
locale_t ConversionLocale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

class LocalePin {
 public:
  LocalePin() {
    if (locale_t loc = ConversionLocale()) previous_ = uselocale(loc);
  }
  ~LocalePin() {
    if (previous_ != static_cast<locale_t>(nullptr)) uselocale(previous_);
  }
  LocalePin(const LocalePin&) = delete;
  LocalePin& operator=(const LocalePin&) = delete;

 private:
  locale_t previous_ = static_cast<locale_t>(nullptr);
};

struct Converters {
  IconvHandle encoder;  // UTF-8 -> 1252
  IconvHandle decoder;  // 1252 -> UTF-8
};

IconvHandle OpenConverter(const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return IconvHandle();
  return IconvHandle(cd);
}

Converters& ThreadConverters() {
  thread_local Converters converters;
  if (!converters.encoder) converters.encoder = OpenConverter("WINDOWS-1252//TRANSLIT", "UTF-8");
  if (!converters.decoder) converters.decoder = OpenConverter("UTF-8", "WINDOWS-1252");
  return converters;
}

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t Utf8SequenceLength(const unsigned char* s, std::size_t n) {
  const unsigned char lead = s[0];
  std::size_t len = 0;
  if (lead >= 0xC2 && lead <= 0xDF) len = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) len = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) len = 4;
  if (len == 0 || len > n) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
  }
  return len;
}

// Runs `cd` over the whole input. A byte sequence the converter refuses is handed to `on_invalid`,
// which appends a replacement and returns how many input bytes it consumed (at least 1), so a bad
// input can neither stop the conversion nor loop it.
template <typename OnInvalid>
std::string Convert(iconv_t cd, std::string_view input, OnInvalid on_invalid) {
  if (input.empty()) return {};
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // clear state a previous failure may have left
  char* in_ptr = const_cast<char*>(input.data());    // iconv's signature; input is not written
  std::size_t in_left = input.size();
  // Converted straight into the result, sized for the input and doubled when the text widens: a
  // long frame takes a few calls, not one per kilobyte (each call costs a sanitizer a pass over
  // all the input that is left).
  std::string out(input.size() + 16, '\0');
  std::size_t used = 0;
  const auto room_for = [&](std::size_t n) {
    if (out.size() - used < n) out.resize(std::max(out.size() * 2, used + n));
  };
  while (in_left > 0) {
    room_for(16);
    char* out_ptr = out.data() + used;
    std::size_t out_left = out.size() - used;
    const std::size_t rc = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    const int err = errno;
    used = static_cast<std::size_t>(out_ptr - out.data());
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (err == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ, or EINVAL for a sequence cut off at the end of the input.
    std::string replacement;
    const std::size_t consumed = on_invalid(reinterpret_cast<const unsigned char*>(in_ptr), in_left, replacement);
    room_for(replacement.size());
    out.replace(used, replacement.size(), replacement);
    used += replacement.size();
    in_ptr += consumed;
    in_left -= consumed;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  room_for(16);
  char* out_ptr = out.data() + used;
  std::size_t out_left = out.size() - used;
  iconv(cd, nullptr, nullptr, &out_ptr, &out_left);
  out.resize(static_cast<std::size_t>(out_ptr - out.data()));
  return out;
}

// Without a converter (no gconv modules installed) ASCII still passes and everything else is "?".
std::string AsciiOnly(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) c = '?';
  }
  return out;
}

}  // namespace

// U+0081, U+008D, U+008F, U+0090 and U+009D: the characters AnsiDecode makes of the five bytes 1252
// leaves undefined. They go back to those bytes, so every received byte survives a round trip.
bool IsUndefinedByteCharacter(std::string_view utf8, std::size_t i) {
  if (i + 1 >= utf8.size() || static_cast<unsigned char>(utf8[i]) != 0xC2) return false;
  const auto c = static_cast<unsigned char>(utf8[i + 1]);
  return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

std::string AnsiEncode(std::string_view utf8) {
  LocalePin pin;
  Converters& conv = ThreadConverters();
  if (!conv.encoder) return AsciiOnly(utf8);
  const auto encode = [&](std::string_view part) {
    return Convert(conv.encoder.get(), part, [](const unsigned char* s, std::size_t n, std::string& out) {
      // A well-formed character without any 1252 form is skipped whole; a malformed byte alone.
      const std::size_t len = Utf8SequenceLength(s, n);
      out.push_back('?');
      return len == 0 ? std::size_t{1} : len;
    });
  };
  std::string out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if (!IsUndefinedByteCharacter(utf8, i)) continue;
    out += encode(utf8.substr(start, i - start));
    out.push_back(utf8[i + 1]);
    start = i + 2;
    ++i;
  }
  out += encode(utf8.substr(start));
  return out;
}

std::string AnsiDecode(std::string_view ansi) {
  LocalePin pin;
  Converters& conv = ThreadConverters();
  if (!conv.decoder) return AsciiOnly(ansi);
  return Convert(conv.decoder.get(), ansi, [](const unsigned char* s, std::size_t, std::string& out) {
    // The bytes 1252 leaves undefined stand for the C1 control of the same number.
    out.push_back(static_cast<char>(0xC0 | (s[0] >> 6)));
    out.push_back(static_cast<char>(0x80 | (s[0] & 0x3F)));
    return std::size_t{1};
  });
}

bool IsWellFormedUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i);
    if (len == 0) return false;
    // The second byte's narrower ranges after these leads rule out overlong forms, surrogates and
    // code points beyond U+10FFFF.
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F)) {
      return false;
    }
    i += len;
  }
  return true;
}

}  // namespace hx

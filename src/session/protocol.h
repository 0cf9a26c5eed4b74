// The server command protocol: frames, the audio formats, Boolean and integer text, the fixed
// request texts, and reading received documents by position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
}

namespace hx {

enum class THXAudioFormat : uint8_t { MP3, uLaw, aLaw, PCM, uLawMP3, uLawPCM, uLawaLaw };

// The format a server text names (exact, case-sensitive), or none for any other text.
std::optional<THXAudioFormat> AudioFormatFromText(std::string_view text);
const char* AudioFormatText(THXAudioFormat format);

// A decimal number (0 false, any other true) or True/False in any letter case; none otherwise.
std::optional<bool> ReadBooleanText(std::string_view text);
// An optional sign followed by decimal digits, within 32 bits; none otherwise.
std::optional<int32_t> ReadIntegerText(std::string_view text);

// A frame count above this is taken as garbage: no document of this protocol comes near it, and
// trusting it would let a broken or hostile peer make the station allocate without bound.
inline constexpr int32_t kMaxFrameBytes = 16 * 1024 * 1024;

// One frame: the 4-byte big-endian count of the encoded text, then the text in the ANSI code page.
std::string EncodeFrame(std::string_view utf8_text);

// The fixed-text requests (no declaration, no line feed).
std::string ListZonesRequest();
std::string GetEmergencyAlertListRequest();
std::string GetPagingConfigSettingsRequest();
// Zone names and the address are escaped, so a name holding a quote, "<" or "&" still gives a
// well-formed request; names without such characters stay byte-identical.
std::string SendPageRequest(const std::vector<std::string>& zone_names, const std::string& ip_address);

// A received document, read by position: child i of the root counts elements, comments and, once the
// first child element has passed, non-blank text, in document order; whitespace is no position.
class TReceivedDocument {
 public:
  TReceivedDocument();
  ~TReceivedDocument();
  TReceivedDocument(const TReceivedDocument&) = delete;
  TReceivedDocument& operator=(const TReceivedDocument&) = delete;

  // False when the text is no well-formed XML document: exactly one root element, with nothing but
  // blanks, comments or processing instructions around it.
  bool Parse(const std::string& utf8_text);
  std::string RootName() const;
  std::size_t ChildCount() const;
  // Attribute j of child i: none when child i does not exist, empty text when it has no attribute j.
  std::optional<std::string> Attribute(std::size_t child, std::size_t attribute) const;
  // How many attributes child i has: none when child i does not exist.
  std::optional<std::size_t> AttributeCount(std::size_t child) const;
  // Character content of child i: none when child i does not exist.
  std::optional<std::string> Text(std::size_t child) const;

 private:
  struct Positions;  // the positioned children of the root, collected once by Parse

  std::unique_ptr<pugi::xml_document> doc_;
  // Child i is looked up by index rather than by walking the root's children each time, so reading
  // every entry of a long reply costs time in proportion to its length, not to its square.
  std::unique_ptr<Positions> positions_;
};

// The entries a list reply (LISTZONES, GETEMERGENCYALERTLIST) holds from child 3 on: the count that child 2
// announces, or `kept` when that is no integer or a negative one; never more than the children really
// there (a huge announced count allocates nothing), nor more than `most`, with how many more the reply
// named in `dropped`.
std::size_t ListReplyLength(const TReceivedDocument& doc, std::size_t kept, std::size_t most,
                            std::size_t* dropped);

}  // namespace hx

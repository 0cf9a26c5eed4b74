// The bytes on the wire: frames, request texts, value texts and positional reading of documents.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "session/protocol.h"
#include "session/request_documents.h"

namespace hx {
namespace {

std::string CountBytes(const std::string& frame) { return frame.substr(0, 4); }
// Builds a byte string from integer values, so expected frame bytes can be written as numbers.
std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

TEST(Frame, ListZonesIsCountThenText) {
  const std::string text = ListZonesRequest();
  EXPECT_EQ(text,
            "<HXAPPCLIENT><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"LISTZONES\"></HXCOMMAND>"
            "</HXAPPCLIENT>");
  const std::string frame = EncodeFrame(text);
  // The text is 13 + 24 + 11 + 28 + 12 + 14 = 102 bytes (root tag, object pair, command pair,
  // closing tag), and 102 is 0x66 in a four-byte big-endian count.
  EXPECT_EQ(CountBytes(frame), Bytes({0x00, 0x00, 0x00, 0x66}));
  EXPECT_EQ(frame.substr(4), text);
}

TEST(Frame, CountIsEncodedBytesNotCharacters) {
  // Eight UTF-8 input bytes become three bytes, one per character, and the count is those three
  // bytes, so it is taken after the text is re-encoded.
  const std::string frame = EncodeFrame("\xC3\xA9\xE2\x82\xAC\xE2\x84\xA2");  // "é€™"
  EXPECT_EQ(frame, Bytes({0, 0, 0, 3, 0xE9, 0x80, 0x99}));
}

TEST(Requests, DocumentBuiltTextsAreExact) {
  struct Case {
    std::string built;
    std::string expected;
  };
  const std::string head = "<HXAPPCLIENT><HXOBJECTCOUNT NAME=\"NOTIFICATION\"/><HXCOMMAND NAME=\"";
  // Document-built requests use self-closing tags and end in a line feed; ampersand, quotes,
  // apostrophe and angle brackets become entities, and an empty name still writes NAME.
  const Case cases[] = {
      {ActivateAlertRequest("Fire & Smoke"),
       head + "ACTIVATEALERT\"/><PARAMETERS NAME=\"Fire &amp; Smoke\"/></HXAPPCLIENT>\n"},
      {StopAlertRequest(""), head + "STOPALERT\"/><PARAMETERS NAME=\"\"/></HXAPPCLIENT>\n"},
      {ActivateAlertRequest("Say \"hi\" it's <on>"),
       head + "ACTIVATEALERT\"/><PARAMETERS NAME=\"Say &quot;hi&quot; it&apos;s &lt;on&gt;\"/></HXAPPCLIENT>\n"},
      {GetEmergencyAlertIconRequest("Fire"),
       "<HXAPPCLIENT><HXOBJECTCOUNT NAME=\"PAGING\"/><HXCOMMAND NAME=\"GETEMERGENCYALERTICON\"/>"
       "<PARAMETERS CAPTION=\"Fire\"/></HXAPPCLIENT>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);

  const std::string frame = EncodeFrame(ActivateAlertRequest("Fire & Smoke"));
  // A 66-byte head, 16 bytes for the command name, 37 for the parameters with the escaped name and
  // 15 for the closing tag and line feed make 134, or 0x86, so the count includes entity bytes and
  // the line feed.
  EXPECT_EQ(frame.size(), 4u + 134u);
  EXPECT_EQ(CountBytes(frame), Bytes({0x00, 0x00, 0x00, 0x86}));
}

TEST(Requests, SendPageListsZonesInOrderWithoutLineFeed) {
  // This text uses open and close tag pairs, carries the zone count and address in PARAMETERS, and
  // ends without a line feed.
  const std::string text = SendPageRequest({"Hall", "Gym"}, "10.0.0.5");
  EXPECT_EQ(text,
            "<HXAPPCLIENT><HXOBJECT NAME=\"PAGING\"></HXOBJECT><HXCOMMAND NAME=\"SENDPAGE\"></HXCOMMAND>"
            "<PARAMETERS ZONECOUNT=\"2\" IPADDRESS=\"10.0.0.5\"></PARAMETERS><ZONE NAME=\"Hall\"></ZONE>"
            "<ZONE NAME=\"Gym\"></ZONE></HXAPPCLIENT>");
}

TEST(Requests, SendPageEscapesZoneNamesSoTheRequestStaysWellFormed) {
  const std::string text = SendPageRequest({"A \"big\" <hall> & co"}, "10.0.0.5");
  EXPECT_NE(text.find("<ZONE NAME=\"A &quot;big&quot; &lt;hall&gt; &amp; co\"></ZONE>"), std::string::npos);
  TReceivedDocument doc;
  ASSERT_TRUE(doc.Parse(text));
  // Child 3 is the first ZONE, after the object, command and parameters; the parser gives back the
  // original name, so the escaping round-trips.
  EXPECT_EQ(doc.Attribute(3, 0), "A \"big\" <hall> & co");
}

TEST(StripXMLProlog, Cases) {
  struct Case {
    std::string in, out;
  };
  // The result starts at the first "<HXAPPCLIENT"; without that opening tag the result is empty,
  // even when the bare root name appears.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<HXAPPCLIENT/>\n", "<HXAPPCLIENT/>\n"},
      {"no root here", ""},
      {"HXAPPCLIENT at the start", ""},
      {"x<HXAPPCLIENT>a</HXAPPCLIENT>", "<HXAPPCLIENT>a</HXAPPCLIENT>"},
  };
  for (const Case& c : cases) EXPECT_EQ(StripXMLProlog(c.in), c.out) << c.in;

  const std::string longer = "<?xml?>\n<HXAPPCLIENT>" + std::string(200000, 'a');
  const std::string stripped = StripXMLProlog(longer);
  EXPECT_EQ(stripped.size(), kMaxStrippedChars);
  EXPECT_EQ(stripped.substr(0, 13), "<HXAPPCLIENT>");

  // Characters, not bytes: 100000 two-byte characters are kept whole.
  const std::string wide = "<?xml?><HXAPPCLIENT>" + [] {
    std::string s;
    for (int i = 0; i < 100010; ++i) s += "\xC3\xA9";
    return s;
  }();
  const std::string cut = StripXMLProlog(wide);
  // The 13-character root tag takes one byte per character and each kept é takes two, so the byte
  // size shows the cut counts characters and never splits one.
  EXPECT_EQ(cut.size(), 13u + 2u * (kMaxStrippedChars - 13u));
}

TEST(ValueTexts, Boolean) {
  struct Case {
    const char* text;
    std::optional<bool> value;
  };
  // Integer text reads as true when nonzero, so "00" is false and "-1" true; true and false match
  // in any case, and anything else, a leading blank included, gives nothing.
  const Case cases[] = {{"0", false}, {"False", false}, {"FALSE", false}, {"1", true},   {"-1", true},
                        {"true", true}, {"TrUe", true},  {"42", true},      {"00", false}, {"yes", std::nullopt},
                        {"", std::nullopt}, {"1a", std::nullopt}, {" 1", std::nullopt}, {"-", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ReadBooleanText(c.text), c.value) << c.text;
}

TEST(ValueTexts, Integer) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  };
  // Only decimal text with an optional sign within the 32-bit signed range is read; overflow, a
  // hex prefix, trailing characters and a bare sign give nothing.
  const Case cases[] = {{"0", 0},           {"1000", 1000},         {"+7", 7},
                        {"-12", -12},       {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},
                        {"2147483648", std::nullopt}, {"", std::nullopt}, {"12x", std::nullopt},
                        {"0x10", std::nullopt}, {"-", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(ReadIntegerText(c.text), c.value) << c.text;
}

TEST(ValueTexts, AudioFormatsAreExactAndOrdered) {
  const char* texts[] = {"MP3", "ULAW", "ALAW", "PCM", "ULAWMP3", "ULAWPCM", "ULAWALAW"};
  // Each format's value is its position in this list, and the mapping holds both ways, matching
  // case-sensitively.
  for (int i = 0; i < 7; ++i) {
    ASSERT_EQ(AudioFormatFromText(texts[i]), static_cast<THXAudioFormat>(i));
    EXPECT_STREQ(AudioFormatText(static_cast<THXAudioFormat>(i)), texts[i]);
  }
  EXPECT_EQ(AudioFormatFromText("ulaw"), std::nullopt);
  EXPECT_EQ(AudioFormatFromText(""), std::nullopt);
}

TEST(ReceivedDocument, PositionsIgnoreWhitespaceButCountCommentsAndText) {
  TReceivedDocument doc;
  // The seven children are A, B, C, the comment, D, the text and E; whitespace-only runs between
  // them take no position.
  ASSERT_TRUE(doc.Parse("<HXAPPSERVER>\r\n  <A NAME=\"PAGING\"/>\n\t<B NAME=\"LISTZONES\"/>\n  <C>2</C>\n"
                        "  <!-- note --><D ID=\"1\" NAME=\"Hall &amp; Gym\"/>text<E/></HXAPPSERVER>"));
  EXPECT_EQ(doc.RootName(), "HXAPPSERVER");
  EXPECT_EQ(doc.Attribute(0, 0), "PAGING");
  EXPECT_EQ(doc.Attribute(1, 0), "LISTZONES");
  EXPECT_EQ(doc.Text(2), "2");
  // A position without attributes reads empty, while a position past the last child reads as
  // nothing.
  EXPECT_EQ(doc.Attribute(3, 0), "");  // the comment holds position 3
  EXPECT_EQ(doc.Attribute(4, 1), "Hall & Gym");
  EXPECT_EQ(doc.Attribute(4, 2), "");   // beyond the last attribute: empty
  EXPECT_EQ(doc.Text(5), "text");       // non-blank text holds a position
  EXPECT_EQ(doc.ChildCount(), 7u);
  EXPECT_EQ(doc.Attribute(7, 0), std::nullopt);  // beyond the last child
  EXPECT_EQ(doc.Text(9), std::nullopt);
}

TEST(ReceivedDocument, AcceptsOnlyOneRootWithNothingButBlanksAroundIt) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // Only blanks, a prolog and comments may stand outside the single root; stray text, an entity,
  // CDATA, a second root or a malformed element fails the parse.
  const Case cases[] = {
      {"<a/>", true},
      {" \r\n\t<a/>\r\n ", true},
      {"<?xml version=\"1.0\"?>\n<a/>\n", true},
      {"<!-- before --><a/><!-- after -->", true},
      {"", false},
      {"   ", false},
      {"not xml", false},
      {"junk<a/>", false},
      {"<a/>junk", false},
      {"<a/>&amp;", false},
      {"<a/><b/>", false},
      {"<a/> <a/>", false},
      {"<![CDATA[x]]><a/>", false},
      {"<a><b></a>", false},
      {"<a>", false},
      {"<?xml version=\"1.0\"?>", false},
      {"<a attr=\"1></a>", false},
  };
  for (const Case& c : cases) {
    TReceivedDocument doc;
    EXPECT_EQ(doc.Parse(c.text), c.accepted) << c.text;
  }
}

TEST(ReceivedDocument, TextTakesAPositionOnlyAfterTheFirstChildElement) {
  struct Case {
    const char* text;
    std::size_t children;
    std::optional<std::string> first_name;  // attribute 0 of child 0
  };
  // Text or CDATA before the first child element takes no position, even after a leading comment,
  // so the comment case counts the comment and A, and position 0 reads empty.
  const Case cases[] = {
      {"<R>lead<A NAME=\"x\"/></R>", 1, "x"},
      {"<R><![CDATA[lead]]><A NAME=\"x\"/></R>", 1, "x"},
      {"<R><!--c-->lead<A NAME=\"x\"/></R>", 2, ""},  // the comment holds position 0
      {"<R><A NAME=\"x\"/>tail</R>", 2, "x"},
      {"<R><A NAME=\"x\"/><![CDATA[ ]]></R>", 1, "x"},  // blank text takes none
      {"<R>only text</R>", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    TReceivedDocument doc;
    ASSERT_TRUE(doc.Parse(c.text)) << c.text;
    EXPECT_EQ(doc.ChildCount(), c.children) << c.text;
    EXPECT_EQ(doc.Attribute(0, 0), c.first_name) << c.text;
  }
  TReceivedDocument doc;
  ASSERT_TRUE(doc.Parse("<R>lead<A/>tail<B/></R>"));
  // A is position 0, tail 1 and B 2; Text on an element with no text reads empty rather than
  // nothing.
  EXPECT_EQ(doc.Text(1), "tail");
  EXPECT_EQ(doc.Text(2), "");
}

TEST(ReceivedDocument, ReadingEveryChildOfALongReplyStaysLinear) {
  // 200,000 entries (2.4 MB, well inside a frame): read child by child, as the list readers do.
  // Walking the children anew for each one took minutes for a tenth of this; the bound is generous.
  constexpr std::size_t kEntries = 200000;
  std::string text = "<R>";
  for (std::size_t i = 0; i < kEntries; ++i) text += "<Z N=\"" + std::to_string(i % 10) + "\"/>";
  text += "</R>";
  TReceivedDocument doc;
  ASSERT_TRUE(doc.Parse(text));
  const auto start = std::chrono::steady_clock::now();
  std::size_t sum = 0;
  // Each attribute 0 is the digit i mod 10, so every ten children add 45 and 200,000 children add
  // 900,000.
  for (std::size_t i = 0; i < kEntries; ++i) sum += static_cast<std::size_t>(doc.Attribute(i, 0).value().at(0) - '0');
  EXPECT_EQ(sum, kEntries / 10 * 45);
  EXPECT_EQ(doc.Attribute(kEntries, 0), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace hx

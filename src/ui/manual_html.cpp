// The manual page as HTML (see manual_html.h).
#include "ui/manual_html.h"

#include <vector>

namespace hx {
namespace {

enum class TFont { Roman, Bold, Italic };

const char* OpenTag(TFont font) { return font == TFont::Bold ? "<b>" : font == TFont::Italic ? "<i>" : ""; }
const char* CloseTag(TFont font) { return font == TFont::Bold ? "</b>" : font == TFont::Italic ? "</i>" : ""; }

// Only the four characters that HTML treats specially are replaced. Every other byte is copied as
// it is, so UTF-8 sequences pass through unchanged.
void AppendEscaped(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
  }
}

// The character a two-letter \(xx escape stands for; empty for one not known here.
std::string_view SpecialCharacter(std::string_view name) {
  if (name == "em") return "\u2014";
  if (name == "en") return "\u2013";
  if (name == "hy" || name == "mi") return "-";
  if (name == "bu") return "\u2022";
  if (name == "co") return "\u00a9";
  if (name == "lq") return "\u201c";
  if (name == "rq") return "\u201d";
  return "";
}

// One line of text, starting in `font`, with its escapes; any font left open is closed at the end.
std::string InlineHtml(std::string_view text, TFont font = TFont::Roman) {
  // Keeps the current font and one previous font. Example: "\fBx\fP y" starting Roman gives
  // "<b>x</b> y". Roman opens and closes no tag, and the line's HTML is always balanced, so a font
  // never carries over to the next line.
  std::string out = OpenTag(font);
  TFont previous = font;
  // The argument is evaluated before `font` changes, so \fP passes the old `previous`. Because
  // `previous` is updated on every switch, two \fP escapes in a row toggle between the last two
  // fonts.
  const auto switch_to = [&](TFont next) {
    out += CloseTag(font);
    previous = font;
    font = next;
    out += OpenTag(font);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash that ends the line is output as a literal backslash.
    if (c != '\\' || i + 1 == text.size()) {
      AppendEscaped(out, c);
      continue;
    }
    // `i` now points at the escape letter. Cases that read more characters advance it further.
    const char e = text[++i];
    switch (e) {
      case 'f':
        if (i + 1 < text.size()) {
          const char f = text[++i];
          switch_to(f == 'B' ? TFont::Bold : f == 'I' ? TFont::Italic : f == 'P' ? previous : TFont::Roman);
        }
        break;
      case '(':
        // Both name characters must exist after the '('. If they don't, the '(' is dropped and the
        // rest of the line is output as ordinary text. A name that SpecialCharacter doesn't know
        // outputs nothing.
        if (i + 2 < text.size()) {
          out += SpecialCharacter(text.substr(i + 1, 2));
          i += 2;
        }
        break;
      case '-': out += '-'; break;
      case 'e': case '\\': out += '\\'; break;
      case '&': case '/': case ',': case '%': break;  // zero-width marks
      case ' ': case '~': out += "&nbsp;"; break;
      // Any other escaped character is output as itself, for example "\." gives ".".
      default: AppendEscaped(out, e);
    }
  }
  out += CloseTag(font);
  return out;
}

// A request's arguments: separated by blanks, a double-quoted argument may hold blanks.
std::vector<std::string> Arguments(std::string_view rest) {
  // Only spaces separate arguments. Example: `a "b c" d` gives ["a", "b c", "d"]. An unclosed
  // quote takes the rest of the line, and `""` gives an empty argument.
  std::vector<std::string> args;
  std::size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == ' ') ++i;
    if (i == rest.size()) break;
    std::string arg;
    if (rest[i] == '"') {
      for (++i; i < rest.size() && rest[i] != '"'; ++i) arg += rest[i];
      // Skips the closing quote. With no closing quote `i` goes one past the end, and the loop
      // ends.
      ++i;
    } else {
      for (; i < rest.size() && rest[i] != ' '; ++i) arg += rest[i];
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// The separator is added only after non-empty text, so leading empty arguments produce no
// separator.
std::string Joined(const std::vector<std::string>& args, std::string_view separator) {
  std::string text;
  for (const std::string& arg : args) {
    if (!text.empty()) text += separator;
    text += arg;
  }
  return text;
}

// 'R', or any letter other than B or I, means Roman.
TFont FontOf(char letter) { return letter == 'B' ? TFont::Bold : letter == 'I' ? TFont::Italic : TFont::Roman; }

// Collects the page line by line. Feed it every line through Line, then call Finish once.
class THtmlPage {
 public:
  // Closes any open paragraph or list first, so the body's tags are balanced before the closing
  // tags are added.
  std::string Finish() {
    CloseList();
    return head_ + body_ + "</body>\n</html>\n";
  }

  // Empty lines are ignored and so don't end a paragraph. Lines starting with '.' or '\'' are
  // requests. Any other line is text.
  void Line(std::string_view line) {
    if (line.empty()) return;
    if (line.front() != '.' && line.front() != '\'') {
      Text(InlineHtml(line));
      return;
    }
    if (line.substr(1, 2) == "\\\"") return;  // a comment
    const std::size_t blank = line.find(' ');
    // The request name runs from the control character to the first blank. ".SH NAME" gives "SH"
    // with ["NAME"]. ". x" gives an empty name, which matches no request.
    const std::string_view name = line.substr(1, blank == std::string_view::npos ? std::string_view::npos : blank - 1);
    const std::vector<std::string> args = Arguments(blank == std::string_view::npos ? "" : line.substr(blank + 1));
    Request(name, args);
  }

 private:
  // Unknown requests are ignored, together with their arguments.
  void Request(std::string_view name, const std::vector<std::string>& args) {
    if (name == "TH") {
      // ".TH hx 1" gives the title "hx(1)". A later .TH replaces the whole head.
      const std::string title = args.empty() ? std::string() : args[0] + (args.size() > 1 ? "(" + args[1] + ")" : "");
      head_ = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" + InlineHtml(title) +
              "</title>\n</head>\n<body>\n<h1>" + InlineHtml(title) + "</h1>\n";
    } else if (name == "SH" || name == "SS") {
      // Closes any open block first, so the heading is never nested in a <p> or <dl>.
      CloseList();
      const char* level = name == "SH" ? "h2" : "h3";
      body_ += std::string("<") + level + ">" + InlineHtml(Joined(args, " ")) + "</" + level + ">\n";
    } else if (name == "PP" || name == "LP" || name == "P") {
      // Only closes. The next text line opens a fresh <p>.
      CloseList();
    } else if (name == "TP") {
      // Closes the open definition but keeps the list, so consecutive .TP entries share one <dl>.
      CloseBlock();
      want_tag_ = true;
    } else if (name == "B" || name == "I") {
      Text(InlineHtml(Joined(args, " "), FontOf(name[0])));
    } else if (name.size() == 2 && (name == "BR" || name == "IR" || name == "RB" || name == "RI" || name == "BI" ||
                                    name == "IB")) {
      // Alternating fonts, the arguments joined without blanks.
      std::string html;
      // Fonts alternate by argument index. ".BR ls (1)" gives "<b>ls</b>(1)".
      for (std::size_t i = 0; i < args.size(); ++i) html += InlineHtml(args[i], FontOf(name[i % 2]));
      Text(html);
    }
  }

  // Output goes either to the pending .TP tag or to the open block. Consecutive text lines stay in
  // one block, separated by a newline.
  void Text(const std::string& html) {
    if (want_tag_) {
      if (!in_list_) body_ += "<dl>\n";
      in_list_ = true;
      body_ += "<dt>" + html + "</dt>\n";
      want_tag_ = false;
      return;
    }
    if (!in_block_) {
      body_ += in_list_ ? "<dd>" : "<p>";
      in_block_ = true;
    } else {
      body_ += "\n";
    }
    body_ += html;
  }

  // `in_list_` selects the closing tag, so CloseList must call this before it clears `in_list_`.
  void CloseBlock() {
    if (in_block_) body_ += in_list_ ? "</dd>\n" : "</p>\n";
    in_block_ = false;
  }
  // Also drops a pending tag, so a .TP followed by a heading leaves nothing waiting.
  void CloseList() {
    CloseBlock();
    if (in_list_) body_ += "</dl>\n";
    in_list_ = false;
    want_tag_ = false;
  }

  // The head used when the page has no .TH request; it has no title.
  std::string head_ = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n";
  std::string body_;
  bool in_block_ = false;  // a paragraph or a definition is open
  bool in_list_ = false;   // within tagged paragraphs
  bool want_tag_ = false;  // the next text line is a tag
};

}  // namespace

// Splits the text on '\n'. A final line without a newline is still handled, and a trailing newline
// adds no extra line.
std::string ManPageToHtml(std::string_view roff) {
  THtmlPage page;
  std::size_t start = 0;
  while (start < roff.size()) {
    std::size_t end = roff.find('\n', start);
    if (end == std::string_view::npos) end = roff.size();
    page.Line(roff.substr(start, end - start));
    start = end + 1;
  }
  return page.Finish();
}

}  // namespace hx

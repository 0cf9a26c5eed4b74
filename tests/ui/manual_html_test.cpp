// The manual page as HTML for the help window: the requests and escapes a manual page of this kind uses.
#include <gtest/gtest.h>

#include <string>

#include "ui/manual_html.h"

namespace {

// The body of the page made from `roff` (between <body> and </body>, without line feeds at its ends).
std::string Body(const std::string& roff) {
  // The page is built once here; the rest of this helper only cuts the body out of it.
  const std::string html = hx::ManPageToHtml(roff);
  // The marker searched for includes its line feed, so the body starts 7 characters after it, the
  // length of "<body>\n".
  const std::size_t start = html.find("<body>\n");
  const std::size_t end = html.find("</body>");
  // If either marker is missing, the whole page is returned behind "no body: ", so the failed
  // EXPECT_EQ shows what was produced and substr never runs on npos.
  if (start == std::string::npos || end == std::string::npos) return "no body: " + html;
  // For "<body>\n<p>x</p>\n</body>", start is 0 and end is 16, so substr(7, 9) gives "<p>x</p>\n"
  // and the loop below strips the trailing line feed.
  std::string body = html.substr(start + 7, end - start - 7);
  while (!body.empty() && body.back() == '\n') body.pop_back();
  return body;
}

TEST(ManPageToHtml, RequestsAndEscapes) {
  struct Case {
    const char* roff;
    const char* body;
  };
  // The cases cover comment lines that vanish, unknown requests that are dropped, a font left open
  // that is closed at the end, and a .TP list that ends at the next .SH or .PP.
  const Case cases[] = {
      {".\\\" a comment\nText", "<p>Text</p>"},
      {".SH NAME\nname \\- what it does", "<h2>NAME</h2>\n<p>name - what it does</p>"},
      {".SH \"LOCK FILES\"", "<h2>LOCK FILES</h2>"},
      {"one\ntwo\n.PP\nthree", "<p>one\ntwo</p>\n<p>three</p>"},
      {".B halvorix-paging\n.RB [ startup ]", "<p><b>halvorix-paging</b>\n[<b>startup</b>]</p>"},
      {".BR flock (2)", "<p><b>flock</b>(2)</p>"},
      {".IR share/a.desktop )", "<p><i>share/a.desktop</i>)</p>"},
      {".RI ( ~/.config/ )", "<p>(<i>~/.config/</i>)</p>"},
      {".I \"two words\"", "<p><i>two words</i></p>"},
      {"\\fBbold\\fR and \\fIitalic\\fR back", "<p><b>bold</b> and <i>italic</i> back</p>"},
      {"\\fBbold\\fIit\\fP again", "<p><b>bold</b><i>it</i><b> again</b></p>"},  // \fP: the font before
      {"a & b <c> \"d\" \\e \\&.e \\(em", "<p>a &amp; b &lt;c&gt; &quot;d&quot; \\ .e \u2014</p>"},
      {".TP\n.B startup\nStart hidden.\n.TP\n.I file\nA file.\n.SH NEXT",
       "<dl>\n<dt><b>startup</b></dt>\n<dd>Start hidden.</dd>\n<dt><i>file</i></dt>\n<dd>A file.</dd>\n</dl>\n"
       "<h2>NEXT</h2>"},
      {".TP\n.B x\nfirst\n.PP\nafter", "<dl>\n<dt><b>x</b></dt>\n<dd>first</dd>\n</dl>\n<p>after</p>"},
      {".ZZ unknown request\ntext", "<p>text</p>"},
      {"\\fBopen at the end", "<p><b>open at the end</b></p>"},
  };
  for (const Case& c : cases) {
    // All cases share one assertion, so the roff input is printed to name the case that failed.
    EXPECT_EQ(Body(c.roff), c.body) << c.roff;
  }
}

TEST(ManPageToHtml, TitleFromTheTitleLine) {
  // Only the name and section of the .TH line are checked; they appear as "NAME(1)" in both the
  // title and the h1 heading.
  const std::string html = hx::ManPageToHtml(".TH HALVORIX-PAGING 1 \"December 2026\" \"x 1.2\"\n.SH NAME\n");
  EXPECT_NE(html.find("<title>HALVORIX-PAGING(1)</title>"), std::string::npos) << html;
  EXPECT_NE(html.find("<h1>HALVORIX-PAGING(1)</h1>"), std::string::npos) << html;
  // "</html>\n" is 8 characters, so its last occurrence must start at size minus 8, with nothing
  // after it.
  EXPECT_EQ(html.rfind("</html>\n"), html.size() - 8);
}

}  // namespace

// The program's help: its manual page (man(7) source) turned into HTML for the help window. Only the
// requests and escapes a manual page of this kind uses are known; other requests are left out.
#pragma once

#include <string>
#include <string_view>

namespace hx {

// The whole page as an HTML document: .TH gives the title, .SH the section headings, .PP paragraphs,
// .TP tagged paragraphs (a definition list), .B/.I and the alternating font requests (.BR, .IR, .RB,
// .RI, .BI, .IB) and the \f font escapes bold and italic text; \- \e \& \(em and friends their
// characters. Text is HTML-escaped.
std::string ManPageToHtml(std::string_view roff);

}  // namespace hx

// Build step: writes the program's help file, the manual page as HTML (src/ui/manual_html.h).
// Usage: hx-help-export MANUAL_PAGE OUTPUT_HTML
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "ui/manual_html.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: hx-help-export MANUAL_PAGE OUTPUT_HTML\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "hx-help-export: cannot read %s\n", argv[1]);
    return 1;
  }
  std::ostringstream roff;
  roff << in.rdbuf();
  // Written whole, then renamed, so an interrupted build never leaves half a help file behind.
  const std::string partial = std::string(argv[2]) + ".part";
  {
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out << hx::ManPageToHtml(roff.str());
    if (!out.flush()) {
      std::fprintf(stderr, "hx-help-export: cannot write %s\n", partial.c_str());
      return 1;
    }
  }
  if (std::rename(partial.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "hx-help-export: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

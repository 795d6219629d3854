// Prints the glyphs a page paints, one per line, in painting order, with
// their decoded text: for looking at what a producer did when a line comes
// out wrong.
//   dump_glyphs FILE PAGE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "content.hpp"
#include "font.hpp"
#include "parser.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FILE PAGE\n", argv[0]);
        return 2;
    }
    auto pdf = inkra::Pdf::open(argv[1]);
    if (!pdf) {
        std::fprintf(stderr, "%s\n", pdf.error().text().c_str());
        return 1;
    }
    const auto n = static_cast<std::uint32_t>(std::atoi(argv[2]));
    auto raw_fonts = pdf->page_raw_fonts(n);
    auto content = pdf->page_content(n);
    auto forms = pdf->page_forms(n);
    if (!raw_fonts || !content || !forms) return 1;
    std::vector<inkra::FontInfo> infos;
    for (const auto& f : *raw_fonts) infos.push_back(f.info);
    const auto fonts = inkra::FontMap::from_raw(std::move(*raw_fonts));
    const auto page = inkra::interpret_with_forms(content->bytes, infos, *forms, fonts);
    std::size_t i = 0;
    for (const auto& g : page.glyphs) {
        auto text = fonts.decode(g.font, g.code);
        std::printf("%5zu %-8s %6.2f x=%8.2f y=%8.2f adv=%6.2f r=%u code=%04x '%s'\n", i++, g.font.c_str(), g.size, g.x,
                    g.y, g.advance, g.rotation, g.code, text ? text->c_str() : "<none>");
    }
}

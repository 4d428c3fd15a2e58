/*
 * Holds the SVG text of the empty-state icons and hands it out by enum value. Each icon is a list
 * of shape elements that document() wraps in a common root, so size, line width and round caps are
 * set in one place.
 */
#include "panels/list_empty/icons.h"

#include <array>
#include <initializer_list>

namespace panels::list_empty {

namespace {

std::string document(std::initializer_list<const char*> elements) {
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
      "viewBox=\"0 0 24 24\" fill=\"none\" stroke=\"currentColor\" stroke-width=\"1.5\" "
      "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
  // Elements are inserted verbatim, without escaping, so each must already be well-formed SVG.
  for (const char* element : elements) {
    svg += "  ";
    svg += element;
    svg += "\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace

const std::string& icon_svg(Icon icon) {
  // The entries must follow the order of the Icon enumerators, as the value is the index. The
  // static array is built on the first call and lives on, which keeps the returned references
  // valid.
  static const std::array<std::string, 6> kIcons = {
      document({R"(<path d="M9 3.5v4M15 3.5v4"/>)",
                R"(<path d="M6.5 7.5h11v2.5a5.5 5.5 0 0 1-11 0Z"/>)", R"(<path d="M12 15.5v5"/>)"}),
      document({R"(<circle cx="8" cy="15.5" r="4.5"/>)", R"(<path d="M11.2 12.3 19.5 4"/>)",
                R"(<path d="M15.5 8 18 10.5"/>)", R"(<path d="M18 5.5 20.5 8"/>)"}),
      document({R"(<circle cx="12" cy="12" r="8.5"/>)", R"(<path d="M12 7.5V12l3 2"/>)"}),
      document({R"(<path d="M12 3.5 14.35 9.26 20.56 9.72 15.8 13.74 17.29 19.78 12 16.5 )"
                R"(6.71 19.78 8.2 13.74 3.44 9.72 9.65 9.26Z"/>)"}),
      document({R"(<rect x="4" y="4.5" width="16" height="6" rx="1.5"/>)",
                R"(<rect x="4" y="13.5" width="16" height="6" rx="1.5"/>)",
                R"(<path d="M7.5 7.5h.01M7.5 16.5h.01M12 7.5h4.5M12 16.5h4.5"/>)"}),
      document({R"(<circle cx="10.5" cy="10.5" r="6"/>)", R"(<path d="M15 15 20 20"/>)"}),
  };
  // The index is not range-checked: a new enumerator needs an entry above.
  return kIcons[static_cast<std::size_t>(icon)];
}

}  // namespace panels::list_empty

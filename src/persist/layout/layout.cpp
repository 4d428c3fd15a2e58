/*
 * Loads, repairs and saves the main window's arrangement. load tries the native file, then the
 * earlier one; a parser that cannot accept its text returns nothing, which sends load on to the
 * next source and finally to the defaults. Both parsers finish with sanitize, so the ratios and
 * widths they return are in range. The name arrays are indexed by enum value and serve reading as
 * well as writing.
 */
#include "persist/layout/layout.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <limits>

#include "persist/json_text.h"

namespace persist::layout {

namespace fs = std::filesystem;
using qlm_core::json::Value;

namespace {

// The order must match BottomTab, because an index found here is cast to the enum and the enum is
// used as an index. Changing one alone would tie names to the wrong tabs.
constexpr std::array<std::string_view, 5> kBottomTabs = {"players", "rules", "console", "chat",
                                                         "log"};
// Tied to SourceTab in the same way.
constexpr std::array<std::string_view, 4> kSources = {"favorites", "internet", "masters",
                                                      "history"};
constexpr float kMinRatio = 0.12f;
constexpr float kMaxRatio = 0.88f;
constexpr float kMaxWidth = 4000.0f;

// Narrows without undefined behaviour: beyond the float range is infinite.
float to_f32(double d) {
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
  if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

// The result points into obj, so it is valid only while obj lives and is not changed.
const Value* member(const Value& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, const Value& v) {
  if (!v.is_string()) return std::nullopt;
  const auto& text = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == text) return i;
  }
  return std::nullopt;
}

float sanitize_ratio(float r) {
  // Tested before the clamp because NaN compares false with both bounds and would not be brought
  // into range. Infinity also gives the middle, not the nearer bound.
  if (!std::isfinite(r)) return 0.5f;
  return std::clamp(r, kMinRatio, kMaxRatio);
}

// Keeps four decimals, so 0.64789 is written as 0.6479. The scaling is done in double to avoid
// adding float rounding errors.
float round4(float r) {
  return to_f32(std::round(static_cast<double>(r) * 10000.0) / 10000.0);
}

std::optional<std::string> read(const fs::path& path) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

std::string_view bottom_tab_text(BottomTab tab) {
  auto i = static_cast<std::size_t>(tab);
  // A value outside the enum's range gives the first name instead of reading past the array.
  return i < kBottomTabs.size() ? kBottomTabs[i] : kBottomTabs[0];
}

std::string_view source_text(SourceTab source) {
  auto i = static_cast<std::size_t>(source);
  return i < kSources.size() ? kSources[i] : kSources[0];
}

void sanitize(Layout& layout) {
  layout.top = sanitize_ratio(layout.top);
  layout.left = sanitize_ratio(layout.left);
  for (auto table = layout.columns.begin(); table != layout.columns.end();) {
    std::erase_if(table->second, [](const auto& column) {
      float w = column.second;
      // A width of exactly 4000 is kept, and one of 0 is dropped.
      return !std::isfinite(w) || w <= 0.0f || w > kMaxWidth;
    });
    // erase returns the next element, so the loop never steps from a removed one.
    table = table->second.empty() ? layout.columns.erase(table) : std::next(table);
  }
}

std::optional<Layout> parse_native(std::string_view text) {
  // A repeated key refuses the whole text here, while from_legacy tolerates it.
  auto doc = qlm_core::json::parse(text, {.reject_duplicates = true});
  if (!doc || !doc->is_object()) return std::nullopt;
  const Value& obj = *doc;
  const Value* version = member(obj, "version");
  const Value* top = member(obj, "top");
  const Value* left = member(obj, "left");
  const Value* bottom = member(obj, "bottomTab");
  // These four members are required. The version must be stored as a whole number, so 1.0 and "1"
  // are refused; its value is compared further down.
  if (!version || !version->is_number_unsigned() || !top || !top->is_number() || !left ||
      !left->is_number() || !bottom) {
    return std::nullopt;
  }
  Layout layout;
  layout.top = to_f32(top->get<double>());
  layout.left = to_f32(left->get<double>());
  auto tab = index_of(kBottomTabs, *bottom);
  if (!tab) return std::nullopt;
  layout.bottom_tab = static_cast<BottomTab>(*tab);
  if (const Value* source = member(obj, "source")) {
    auto i = index_of(kSources, *source);
    // One further name is accepted for Masters. serialize writes "masters", so the next save
    // replaces it.
    if (!i && source->is_string() && source->get_ref<const std::string&>() == "vantro") {
      i = static_cast<std::size_t>(SourceTab::Masters);
    }
    // An unknown source refuses the whole layout, whereas a missing one keeps the default.
    if (!i) return std::nullopt;
    layout.source = static_cast<SourceTab>(*i);
  }
  if (const Value* columns = member(obj, "columns")) {
    if (!columns->is_object()) return std::nullopt;
    for (auto table = columns->begin(); table != columns->end(); ++table) {
      if (!table->is_object()) return std::nullopt;
      // This creates the table even if it has no columns; sanitize removes it again at the end.
      auto& widths = layout.columns[table.key()];
      for (auto column = table->begin(); column != table->end(); ++column) {
        if (!column->is_number()) return std::nullopt;
        widths[column.key()] = to_f32(column->get<double>());
      }
    }
  }
  // Checked after the shape so a mistyped newer file is refused the same way.
  if (version->get<std::uint64_t>() != 1) return std::nullopt;
  sanitize(layout);
  return layout;
}

std::optional<LegacySplit> legacy_split(const Value& node, std::string_view direction) {
  if (!node.is_object()) return std::nullopt;
  const Value* type = member(node, "type");
  const Value* dir = member(node, "direction");
  const Value* children = member(node, "children");
  const Value* sizes = member(node, "sizes");
  // Requiring one size per child lets callers pair ratios and children by index.
  if (!type || *type != "split" || !dir || !dir->is_string() ||
      dir->get_ref<const std::string&>() != direction || !children || !children->is_array() ||
      !sizes || !sizes->is_array() || sizes->size() != children->size()) {
    return std::nullopt;
  }
  LegacySplit split;
  float sum = 0.0f;
  for (const Value& size : *sizes) {
    // Anything but a number becomes NaN, so the next test rejects it along with infinite, zero and
    // negative sizes.
    float s = size.is_number() ? to_f32(size.get<double>()) : std::nanf("");
    if (!std::isfinite(s) || s <= 0.0f) return std::nullopt;
    split.ratios.push_back(s);
    sum += s;
  }
  // Each size was positive, so this catches an empty list before the division.
  if (!(sum > 0.0f)) return std::nullopt;
  // Sizes 3 and 1 become 0.75 and 0.25.
  for (float& r : split.ratios) r /= sum;
  // The pointers refer to nodes inside the caller's document, which must outlive the returned
  // split.
  for (const Value& child : *children) split.children.push_back(&child);
  return split;
}

std::optional<LegacyTabs> legacy_tabs(const Value& node) {
  if (!node.is_object()) return std::nullopt;
  const Value* type = member(node, "type");
  const Value* panels = member(node, "panels");
  if (!type || *type != "tabs" || !panels || !panels->is_array()) return std::nullopt;
  LegacyTabs tabs;
  for (const Value& panel : *panels) {
    // Entries that are not strings are skipped; the node is refused only if no name is left.
    if (panel.is_string()) tabs.names.push_back(panel.get<std::string>());
  }
  if (tabs.names.empty()) return std::nullopt;
  const Value* active = member(node, "active");
  // The active name is not compared with the panel names, so callers must cope with an unknown
  // one.
  tabs.active = active && active->is_string() ? active->get<std::string>() : tabs.names.front();
  return tabs;
}

std::optional<BottomTab> legacy_tab(std::string_view name) {
  for (std::size_t i = 0; i < kBottomTabs.size(); ++i) {
    if (kBottomTabs[i] == name) return static_cast<BottomTab>(i);
  }
  return std::nullopt;
}

std::optional<Layout> from_legacy(std::string_view text) {
  auto doc = qlm_core::json::parse(text, {.reject_duplicates = false});
  if (!doc || !doc->is_object()) return std::nullopt;
  const Value* version = member(*doc, "version");
  const Value* root = member(*doc, "root");
  if (!version || !version->is_number_integer() || version->get<std::int64_t>() != 3 || !root) {
    return std::nullopt;
  }
  // Just one tree shape can be converted: a column holding a row above a tab group, where the row
  // has "servers" alone on the left and "info" alone on the right. The first ratio of the column
  // becomes top and that of the row becomes left. Any other arrangement has no counterpart in
  // Layout and is refused.
  auto column = legacy_split(*root, "column");
  if (!column || column->children.size() != 2) return std::nullopt;
  auto row = legacy_split(*column->children[0], "row");
  if (!row || row->children.size() != 2) return std::nullopt;
  auto only = [](const Value& node, std::string_view name) {
    auto tabs = legacy_tabs(node);
    return tabs && tabs->names.size() == 1 && tabs->names[0] == name;
  };
  if (!only(*row->children[0], "servers") || !only(*row->children[1], "info")) {
    return std::nullopt;
  }
  auto bottom = legacy_tabs(*column->children[1]);
  if (!bottom) return std::nullopt;
  // A single unknown panel name refuses the file. The order of the tabs is not carried over.
  for (const auto& name : bottom->names) {
    if (!legacy_tab(name)) return std::nullopt;
  }
  Layout layout;
  layout.top = column->ratios[0];
  layout.left = row->ratios[0];
  // An active name that is no known tab falls back to Players without refusing the layout.
  layout.bottom_tab = legacy_tab(bottom->active).value_or(BottomTab::Players);
  sanitize(layout);
  return layout;
}

std::string serialize(const Layout& layout) {
  using qlm_core::json::f32_to_json_double;
  Value obj = Value::object();
  obj["version"] = 1;
  obj["top"] = f32_to_json_double(round4(layout.top));
  obj["left"] = f32_to_json_double(round4(layout.left));
  obj["bottomTab"] = bottom_tab_text(layout.bottom_tab);
  obj["source"] = source_text(layout.source);
  // The key is left out when there are no widths, and parse_native reads its absence as an empty
  // map.
  if (!layout.columns.empty()) {
    Value columns = Value::object();
    for (const auto& [table, widths] : layout.columns) {
      Value row = Value::object();
      // Widths are written without the four-decimal rounding the ratios get.
      for (const auto& [name, width] : widths) row[name] = f32_to_json_double(width);
      columns[table] = std::move(row);
    }
    obj["columns"] = std::move(columns);
  }
  return pretty_json(obj);
}

IoResult save(const fs::path& config_dir, const Layout& layout) {
  return write_atomic(config_dir / kFileName, serialize(layout));
}

Layout load(const fs::path& config_dir) {
  // An unreadable file and an unusable one are treated alike. save writes only the native name, so
  // the earlier file stays untouched and can still serve if the native one is damaged.
  if (auto text = read(config_dir / kFileName)) {
    if (auto layout = parse_native(*text)) return *layout;
  }
  if (auto text = read(config_dir / kLegacyFileName)) {
    if (auto layout = from_legacy(*text)) return *layout;
  }
  return Layout{};
}

}  // namespace persist::layout

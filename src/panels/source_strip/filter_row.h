#pragma once

#include <cstdint>
#include <vector>

#include "persist/layout/layout.h"

namespace panels::source_strip {

// The elements the filter row can hold.
enum class Element : std::uint8_t {
  GameSelect,
  SteamGameSelect,
  MapInput,
  RegionSelect,
  CountrySelect,
  FiltersMenu,
  KeyMenu,
  ListingMenu,
  MasterMenu,
  MastersManage,
  ClearHistory,
  CheckListing,
  RemoveQuestion,
  RemoveYes,
  RemoveNo,
  KeyInput,
  KeySave,
  KeyCancel,
  KeyGet,
};

// What decides the filter row's composition.
struct RowState {
  persist::layout::SourceTab source = persist::layout::SourceTab::Favorites;
  bool key_remove_confirm = false;
  bool key_form_open = false;
  bool key_missing = false;  // the Steam key is known not to be stored
  bool masters_empty = false;
  bool listing_finished = false;
  bool listing_running = false;
};

// The filter row's elements, left to right.
std::vector<Element> row_elements(const RowState& state);

}  // namespace panels::source_strip

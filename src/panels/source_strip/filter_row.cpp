/*
 * Decides which controls the filter row holds for a given state, as a plain function of that state
 * with no widgets involved. The order of the returned list is the drawing order and also the Tab
 * order the strip sets up.
 */
#include "panels/source_strip/filter_row.h"

namespace panels::source_strip {

using persist::layout::SourceTab;

std::vector<Element> row_elements(const RowState& s) {
  using E = Element;
  switch (s.source) {
    case SourceTab::Internet: {
      // The removal question is tested before the form, so it wins when both flags are set, and
      // either one replaces the filters entirely.
      if (s.key_remove_confirm) return {E::RemoveQuestion, E::RemoveYes, E::RemoveNo};
      if (s.key_form_open) return {E::KeyInput, E::KeySave, E::KeyCancel, E::KeyGet};
      std::vector<E> out{E::SteamGameSelect, E::MapInput, E::RegionSelect, E::CountrySelect,
                         E::FiltersMenu};
      if (!s.key_missing) out.push_back(E::KeyMenu);
      return out;
    }
    case SourceTab::Masters:
      if (s.masters_empty) return {};
      return {E::GameSelect, E::MapInput,    E::RegionSelect, E::CountrySelect,
              E::MasterMenu, E::FiltersMenu, E::MastersManage};
    case SourceTab::Favorites: {
      std::vector<E> out{E::GameSelect, E::RegionSelect, E::CountrySelect};
      // During a repeated check the menu stays away, even if an earlier result exists.
      if (s.listing_finished && !s.listing_running) out.push_back(E::ListingMenu);
      out.push_back(E::CheckListing);
      return out;
    }
    case SourceTab::History:
      return {E::GameSelect, E::RegionSelect, E::CountrySelect, E::ClearHistory};
  }
  return {};
}

}  // namespace panels::source_strip

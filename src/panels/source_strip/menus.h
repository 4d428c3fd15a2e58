#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/menu/menu_item.h"
#include "model/list/filter.h"
#include "panels/source_strip/access.h"

namespace panels::source_strip {

// Which of the strip's menus a menu button opens; None when no menu is open.
enum class StripMenu : std::uint8_t { Filters = 0, Key = 1, Listing = 2, Master = 3, None = 255 };

// The four switches of the filters menu, in menu order (1 to 4).
enum class ListFlag : std::uint8_t { NotFull = 1, NotEmpty = 2, NoPassword = 3, VacSecured = 4 };

inline constexpr std::uint32_t kPingChoices[] = {50, 100, 150, 250};
inline constexpr std::size_t kListingMenuMax = 40;

bool flag_of(const model::list::ListFilter& filter, ListFlag flag);
void set_flag(model::list::ListFilter& filter, ListFlag flag, bool on);

// The switches set plus one for a ping limit (0 to 5), and the button's label.
std::size_t filters_count(const model::list::ListFilter& filter,
                          std::optional<std::uint32_t> max_ping);
QString filters_label(std::size_t count);
// "Master: {}" for the filter's master among the enabled rows, else "All masters".
QString master_label(const std::vector<MasterRow>& rows, const std::optional<std::string>& filter);

std::vector<kit::menu::MenuItem> filters_items(
    const model::list::ListFilter& filter, std::optional<std::uint32_t> max_ping,
    std::function<void(ListFlag, bool on)> toggle,
    std::function<void(std::optional<std::uint32_t>)> set_max_ping);

std::vector<kit::menu::MenuItem> master_items(
    const std::vector<MasterRow>& rows, const std::optional<std::string>& filter,
    std::function<void(std::optional<std::string>)> set_master, std::function<void()> manage);

// The results that are not listed, by address in byte order, at most 40.
std::vector<std::pair<std::string, sources::steam::Listing>> unlisted(
    std::vector<std::pair<std::string, sources::steam::Listing>> results);

std::vector<kit::menu::MenuItem> listing_menu(
    std::vector<std::pair<std::string, sources::steam::Listing>> results,
    std::function<void(const std::string&)> select_address);

// "steamcommunity.com": the host of the key page.
QString key_page_host();
QUrl key_page_url();

std::vector<kit::menu::MenuItem> key_items(std::function<void()> replace,
                                           std::function<void()> remove,
                                           std::function<void()> get_key);

}  // namespace panels::source_strip

#pragma once

#include <array>
#include <string_view>

namespace keys {

// Every keyboard command of the application as a type without data, registered with the
// ui action registry under "namespace::Name". Use ui::Action::of<keys::Quit>() for a value
// and ui::on_action<keys::Quit>(widget, fn) to handle one.
#define QLM_ACTION(ns, type)                                 \
  struct type {                                              \
    static constexpr std::string_view name = #ns "::" #type; \
  };

// "qlm::"
QLM_ACTION(qlm, Quit)
QLM_ACTION(qlm, Refresh)
QLM_ACTION(qlm, FocusFilter)
QLM_ACTION(qlm, ClearFilter)
QLM_ACTION(qlm, AddServer)
QLM_ACTION(qlm, BatchAdd)
QLM_ACTION(qlm, EditServer)
QLM_ACTION(qlm, RemoveServer)
QLM_ACTION(qlm, CopyAddress)
QLM_ACTION(qlm, ConnectServer)
QLM_ACTION(qlm, TabPlayers)
QLM_ACTION(qlm, TabRules)
QLM_ACTION(qlm, TabConsole)
QLM_ACTION(qlm, TabChat)
QLM_ACTION(qlm, TabLog)
QLM_ACTION(qlm, FocusConsole)
QLM_ACTION(qlm, ToggleHelp)
QLM_ACTION(qlm, OpenSettings)
QLM_ACTION(qlm, OpenPlayers)
QLM_ACTION(qlm, ResetLayout)
QLM_ACTION(qlm, SourceFavorites)
QLM_ACTION(qlm, SourceInternet)
QLM_ACTION(qlm, SourceMasters)
QLM_ACTION(qlm, SourceHistory)

// "table::"
QLM_ACTION(table, SelectPrev)
QLM_ACTION(table, SelectNext)
QLM_ACTION(table, SelectPageUp)
QLM_ACTION(table, SelectPageDown)
QLM_ACTION(table, SelectFirst)
QLM_ACTION(table, SelectLast)
QLM_ACTION(table, ExtendPrev)
QLM_ACTION(table, ExtendNext)
QLM_ACTION(table, ExtendPageUp)
QLM_ACTION(table, ExtendPageDown)
QLM_ACTION(table, ExtendFirst)
QLM_ACTION(table, ExtendLast)
QLM_ACTION(table, SelectAllRows)
QLM_ACTION(table, CollapseSelection)
QLM_ACTION(table, Activate)
QLM_ACTION(table, ShowContextMenu)

// "text_input::"
QLM_ACTION(text_input, Backspace)
QLM_ACTION(text_input, Delete)
QLM_ACTION(text_input, Left)
QLM_ACTION(text_input, Right)
QLM_ACTION(text_input, SelectLeft)
QLM_ACTION(text_input, SelectRight)
QLM_ACTION(text_input, Home)
QLM_ACTION(text_input, End)
QLM_ACTION(text_input, SelectHome)
QLM_ACTION(text_input, SelectEnd)
QLM_ACTION(text_input, SelectAll)
QLM_ACTION(text_input, Copy)
QLM_ACTION(text_input, Cut)
QLM_ACTION(text_input, Paste)
QLM_ACTION(text_input, Submit)
QLM_ACTION(text_input, ShowCharacterPalette)

// "text_area::"
QLM_ACTION(text_area, Newline)
QLM_ACTION(text_area, SubmitArea)
QLM_ACTION(text_area, LineUp)
QLM_ACTION(text_area, LineDown)
QLM_ACTION(text_area, SelectLineUp)
QLM_ACTION(text_area, SelectLineDown)

// "menu::"
QLM_ACTION(menu, MenuPrev)
QLM_ACTION(menu, MenuNext)
QLM_ACTION(menu, MenuFirst)
QLM_ACTION(menu, MenuLast)
QLM_ACTION(menu, MenuConfirm)
QLM_ACTION(menu, MenuCancel)
QLM_ACTION(menu, MenuOpenSub)
QLM_ACTION(menu, MenuCloseSub)

// "modal::"
QLM_ACTION(modal, CloseModal)
QLM_ACTION(modal, FocusNextField)
QLM_ACTION(modal, FocusPrevField)

// "number::"
QLM_ACTION(number, StepUp)
QLM_ACTION(number, StepDown)
QLM_ACTION(number, StepUpMore)
QLM_ACTION(number, StepDownMore)

// "lines::"
QLM_ACTION(lines, CopyLines)
QLM_ACTION(lines, SelectAllLines)
QLM_ACTION(lines, JumpToEnd)

// "console::"
QLM_ACTION(console, HistoryPrev)
QLM_ACTION(console, HistoryNext)
QLM_ACTION(console, Complete)

// "details::"
QLM_ACTION(details, CopyRow)
QLM_ACTION(details, FocusRulesFilter)

// "chart::"
QLM_ACTION(chart, ClearReadout)

// "dialogs::"
QLM_ACTION(dialogs, OpenMasters)
QLM_ACTION(dialogs, OpenTraceroute)
QLM_ACTION(dialogs, OpenLatencyHistory)
QLM_ACTION(dialogs, OpenPlayerHistory)
QLM_ACTION(dialogs, OpenMapHistory)
QLM_ACTION(dialogs, ImportQtSettings)
QLM_ACTION(dialogs, ImportQtHistory)

// "update::"
QLM_ACTION(update, OpenAbout)
QLM_ACTION(update, CheckForUpdates)
QLM_ACTION(update, StartUpdate)
QLM_ACTION(update, RestartToUpdate)
QLM_ACTION(update, ConfirmRestartToUpdate)

#undef QLM_ACTION

// The registered names of all 98 actions, by namespace in declaration order.
inline constexpr std::array<std::string_view, 98> ACTIONS{{
    Quit::name,
    Refresh::name,
    FocusFilter::name,
    ClearFilter::name,
    AddServer::name,
    BatchAdd::name,
    EditServer::name,
    RemoveServer::name,
    CopyAddress::name,
    ConnectServer::name,
    TabPlayers::name,
    TabRules::name,
    TabConsole::name,
    TabChat::name,
    TabLog::name,
    FocusConsole::name,
    ToggleHelp::name,
    OpenSettings::name,
    OpenPlayers::name,
    ResetLayout::name,
    SourceFavorites::name,
    SourceInternet::name,
    SourceMasters::name,
    SourceHistory::name,
    SelectPrev::name,
    SelectNext::name,
    SelectPageUp::name,
    SelectPageDown::name,
    SelectFirst::name,
    SelectLast::name,
    ExtendPrev::name,
    ExtendNext::name,
    ExtendPageUp::name,
    ExtendPageDown::name,
    ExtendFirst::name,
    ExtendLast::name,
    SelectAllRows::name,
    CollapseSelection::name,
    Activate::name,
    ShowContextMenu::name,
    Backspace::name,
    Delete::name,
    Left::name,
    Right::name,
    SelectLeft::name,
    SelectRight::name,
    Home::name,
    End::name,
    SelectHome::name,
    SelectEnd::name,
    SelectAll::name,
    Copy::name,
    Cut::name,
    Paste::name,
    Submit::name,
    ShowCharacterPalette::name,
    Newline::name,
    SubmitArea::name,
    LineUp::name,
    LineDown::name,
    SelectLineUp::name,
    SelectLineDown::name,
    MenuPrev::name,
    MenuNext::name,
    MenuFirst::name,
    MenuLast::name,
    MenuConfirm::name,
    MenuCancel::name,
    MenuOpenSub::name,
    MenuCloseSub::name,
    CloseModal::name,
    FocusNextField::name,
    FocusPrevField::name,
    StepUp::name,
    StepDown::name,
    StepUpMore::name,
    StepDownMore::name,
    CopyLines::name,
    SelectAllLines::name,
    JumpToEnd::name,
    HistoryPrev::name,
    HistoryNext::name,
    Complete::name,
    CopyRow::name,
    FocusRulesFilter::name,
    ClearReadout::name,
    OpenMasters::name,
    OpenTraceroute::name,
    OpenLatencyHistory::name,
    OpenPlayerHistory::name,
    OpenMapHistory::name,
    ImportQtSettings::name,
    ImportQtHistory::name,
    OpenAbout::name,
    CheckForUpdates::name,
    StartUpdate::name,
    RestartToUpdate::name,
    ConfirmRestartToUpdate::name,
}};

// Enters every action in the ui registry; runs by itself when the program loads, and may be
// called again (idempotent).
void register_actions();

}  // namespace keys

#pragma once

// How a window's control members find their rows in the window's table while
// the window is compiled, so that a member and its row cannot disagree.

#include "controls.h"
#include "description.h"

#include <cstddef>
#include <string_view>

namespace kestrava {

template <class T>
constexpr ControlKind kindOf();
template <> constexpr ControlKind kindOf<Image>() { return ControlKind::Image; }
template <> constexpr ControlKind kindOf<Label>() { return ControlKind::Label; }
template <> constexpr ControlKind kindOf<Line>() { return ControlKind::Line; }
template <> constexpr ControlKind kindOf<ListBox>() { return ControlKind::ListBox; }
template <> constexpr ControlKind kindOf<Timer>() { return ControlKind::Timer; }
template <> constexpr ControlKind kindOf<WebBrowser>() { return ControlKind::WebBrowser; }

// Never defined: a row look-up that reaches one of these is no constant, so
// the compiler stops and names the look-up (and with it the control).
void noControlOfThisNameInTheWindowsTable();
void theWindowsTableListsThisControlAsAnotherKind();
void theWindowsTableListsThisNameTwice();

// The row of a window's table that holds the control of kind T and the given
// name. It runs while the window is compiled, so a name the table lacks, a
// row of another kind or a name listed twice cannot build.
template <class T, std::size_t N>
consteval int rowOf(const ControlDescription (&table)[N], std::string_view name)
{
    int found = -1;
    for (std::size_t row = 0; row < N; ++row) {
        if (name != table[row].name)
            continue;
        if (found >= 0)
            theWindowsTableListsThisNameTwice();
        found = static_cast<int>(row);
    }
    if (found < 0)
        noControlOfThisNameInTheWindowsTable();
    if (table[found].kind != kindOf<T>())
        theWindowsTableListsThisControlAsAnotherKind();
    return found;
}

// Declares the member that stands for one control of the window's table
// (the class's static kControls), its name spelled once:
//     KESTRAVA_CONTROL(Image, Image7);
// The row is found by that name when the window is compiled (see rowOf).
#define KESTRAVA_CONTROL(Kind, name) \
    Kind& name = control<Kind, ::kestrava::rowOf<Kind>(kControls, #name)>(#name)

} // namespace kestrava

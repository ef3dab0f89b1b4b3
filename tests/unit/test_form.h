#pragma once

// A small window for exercising the toolkit layer: two overlapping pictures,
// a line across them, a label, a list and two timers.

#include "form.h"

namespace kestrava::testing {

class TestForm final : public Form {
public:
    TestForm();

private:
    enum Row { kTimer1, kTimer2, kList1, kLine1, kLabel1, kFront, kBack };

public:
    Timer& Timer1 = control<Timer>(kTimer1);
    Timer& Timer2 = control<Timer>(kTimer2);
    ListBox& List1 = control<ListBox>(kList1);
    Line& Line1 = control<Line>(kLine1);
    Label& Label1 = control<Label>(kLabel1);
    Image& Front = control<Image>(kFront);
    Image& Back = control<Image>(kBack);

    int loads = 0;
};

} // namespace kestrava::testing

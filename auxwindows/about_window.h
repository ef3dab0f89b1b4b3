#pragma once

#include "form.h"

namespace kestrava {

// The About window: one picture, no code of its own. The picture is a little
// wider than the window (its right edge is cut off) and a little less high
// (a thin strip of the white back colour shows below it).
class Form3 final : public Form {
public:
    Form3();

private:
    enum Row { kImage1 };

public:
    Image& Image1 = control<Image>(kImage1);
};

} // namespace kestrava

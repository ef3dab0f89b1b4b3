#pragma once

#include "form.h"

namespace kestrava {

// The Help window: one picture, and a Load handler that narrows the window
// to the picture's width.
class Form4 final : public Form {
public:
    Form4();

private:
    enum Row { kImage1 };

public:
    Image& Image1 = control<Image>(kImage1);

private:
    void Form_Load();
};

} // namespace kestrava

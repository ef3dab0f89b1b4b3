/*
 * Builds the test window; each load increments loads, and List1 starts with four rows.
 */
#include "test_form.h"

namespace kestrava::testing {

TestForm::TestForm() : Form(kForm, kControls)
{
    onLoad = [this] { ++loads; };
    for (const char* item : {"zero", "one", "two", "three"})
        List1.AddItem(QString::fromLatin1(item));
}

} // namespace kestrava::testing

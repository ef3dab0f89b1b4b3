// An engine module as it would be if it had been built against another
// build of the program, one with a function this one lacks: it asks for
// that function, which nothing in the program or its libraries defines.

class QWidget;

namespace kestrava {
void functionThisProgramLacks(QWidget* parent);
} // namespace kestrava

extern "C" __attribute__((visibility("default"))) void* kestrava_webkit_create_host(QWidget* parent)
{
    kestrava::functionThisProgramLacks(parent);
    return nullptr;
}

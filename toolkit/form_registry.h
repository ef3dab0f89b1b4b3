#pragma once

#include <functional>
#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace kestrava {

class Form;

// The owner of every window: at most one loaded window of each class. main()
// makes one before the first Show and keeps it until the event loop has
// returned; whatever window is still there goes with it. The windows reach it
// through Show, End and the other static calls, as they reach the
// application through its own.
class Forms {
public:
    // The program ends by leaving the event loop.
    Forms();
    // The program ends by calling `exit` (an in-process test counts the calls).
    explicit Forms(std::function<void()> exit);
    ~Forms();
    Forms(const Forms&) = delete;
    Forms& operator=(const Forms&) = delete;

    // Loads the window if it is not loaded (its Load runs inside this call),
    // then shows, raises and activates it.
    template <class F>
    static F& Show()
    {
        Forms& forms = current();
        if (Form* existing = forms.find(typeid(F)))
            return bringToFront(static_cast<F&>(*existing));
        auto created = std::make_unique<F>();
        F& form = *created;
        forms.adopt(typeid(F), std::move(created));
        forms.load(form);
        return form;
    }

    // The window of the given class, or null when it is not loaded.
    template <class F>
    static F* Loaded()
    {
        Forms* forms = s_current;
        return forms ? static_cast<F*>(forms->find(typeid(F))) : nullptr;
    }

    // Ends the program at once: no handler runs after it and every window goes.
    static void End();
    static bool ended();

    // How many windows are loaded.
    static int count();

private:
    friend class Form;
    static Forms& current();
    Form* find(std::type_index type) const;
    void adopt(std::type_index type, std::unique_ptr<Form> form);
    void load(Form& form);
    template <class F>
    static F& bringToFront(F& form)
    {
        present(form);
        return form;
    }
    static void present(Form& form);
    void release(Form& form, bool linger);
    // Whether a window other than the one leaving has been shown and has not
    // yet put its first frame on the screen.
    bool anotherWindowIsComing(const Form& leaving) const;
    void firstFrameShown();
    void destroyUnloaded();
    static void destroyUnloadedLater(int delayMs);

    // The one made in main() (or by a test), while it lives.
    static Forms* s_current;

    std::vector<std::pair<std::type_index, std::unique_ptr<Form>>> m_loaded;
    // Unloaded windows wait here until the handler that unloaded them has
    // returned; they are destroyed on a later turn of the event loop.
    std::vector<std::unique_ptr<Form>> m_unloaded;
    bool m_ended = false;
    std::function<void()> m_exit;
};

template <class F>
F& Show()
{
    return Forms::Show<F>();
}

inline void End()
{
    Forms::End();
}

} // namespace kestrava

#include "form_registry.h"

#include "form.h"
#include "form_window.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>

namespace kestrava {

Forms* Forms::s_current = nullptr;

Forms::Forms() : Forms([] { QCoreApplication::exit(0); }) {}

Forms::Forms(std::function<void()> exit) : m_exit(std::move(exit))
{
    if (s_current)
        qFatal("the program's windows have an owner already");
    s_current = this;
}

// Whatever is left once the event loop has returned; the windows go while
// their owner is still there to be asked.
Forms::~Forms()
{
    auto loaded = std::move(m_loaded);
    m_loaded.clear();
    loaded.clear();
    destroyUnloaded();
    s_current = nullptr;
}

Forms& Forms::current()
{
    if (!s_current)
        qFatal("a window was shown before main() made the windows' owner (Forms)");
    return *s_current;
}

Form* Forms::find(std::type_index type) const
{
    for (auto& [t, form] : m_loaded)
        if (t == type)
            return form.get();
    return nullptr;
}

void Forms::adopt(std::type_index type, std::unique_ptr<Form> form)
{
    m_loaded.emplace_back(type, std::move(form));
}

void Forms::load(Form& form)
{
    if (form.onLoad && !m_ended) {
        const HandlerScope scope;
        form.onLoad();
    }
    form.present();
}

void Forms::present(Form& form)
{
    form.present();
}

bool Forms::anotherWindowIsComing(const Form& leaving) const
{
    for (auto& [type, form] : m_loaded)
        if (form.get() != &leaving && form->m_window && form->m_window->isVisible() && !form->m_painted)
            return true;
    return false;
}

void Forms::destroyUnloaded()
{
    auto doomed = std::move(m_unloaded);
    m_unloaded.clear();
    doomed.clear();
}

// On a later turn of the event loop, by whichever owner is there then.
void Forms::destroyUnloadedLater(int delayMs)
{
    QTimer::singleShot(delayMs, qApp, [] {
        if (s_current)
            s_current->destroyUnloaded();
    });
}

void Forms::firstFrameShown()
{
    if (!m_unloaded.empty())
        destroyUnloadedLater(0);
}

void Forms::release(Form& form, bool linger)
{
    auto it = std::find_if(m_loaded.begin(), m_loaded.end(), [&](auto& entry) { return entry.second.get() == &form; });
    if (it == m_loaded.end())
        return;
    m_unloaded.push_back(std::move(it->second));
    m_loaded.erase(it);
    // A lingering window goes with the next window's first frame, or after
    // a second should that frame never come.
    destroyUnloadedLater(linger ? 1000 : 0);
    // The program lives as long as one of its windows is loaded.
    if (m_loaded.empty() && !m_ended)
        m_exit();
}

void Forms::End()
{
    Forms& forms = current();
    if (forms.m_ended)
        return;
    forms.m_ended = true;
    for (auto& [type, form] : forms.m_loaded) {
        form->m_state = Form::State::Unloaded;
        form->shutdownControls();
        if (form->m_window) {
            form->m_window->detachFromForm();
            form->m_window->hide();
        }
    }
    forms.m_exit();
}

bool Forms::ended()
{
    return s_current && s_current->m_ended;
}

int Forms::count()
{
    return s_current ? static_cast<int>(s_current->m_loaded.size()) : 0;
}

} // namespace kestrava

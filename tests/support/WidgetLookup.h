#pragma once
// A window's control found by its object name, as the window tests find every control. A missing
// control ends the test run at once, naming the control.
#include <QObject>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace rd::test {

template <class T>
T* Control(const QObject* root, const char* name)
{
    T* control = root->findChild<T*>(QString::fromLatin1(name));
    if (!control) {
        std::fprintf(stderr, "no control named %s\n", name);
        std::abort();
    }
    return control;
}

} // namespace rd::test

// SPDX-License-Identifier: Apache-2.0
// One program runs several QtTest classes; the first argument, when it names a class, runs only
// that one (ctest runs each class as its own test).
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace qs::test {

struct TestClass {
    const char* name;
    std::function<std::unique_ptr<QObject>()> make;
};

inline std::vector<TestClass>& Registry() {
    static std::vector<TestClass> classes;
    return classes;
}

// Runs the registered classes (or the one the first argument names) in the application that main
// made: core_main.cpp or widgets_main.cpp.
int RunTests(int argc, char** argv);

}  // namespace qs::test

#define QS_REGISTER_TEST(Class)                                                             \
    static const bool Class##_registered = [] {                                             \
        qs::test::Registry().push_back({#Class, [] { return std::make_unique<Class>(); }}); \
        return true;                                                                        \
    }()

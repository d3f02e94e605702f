// SPDX-License-Identifier: Apache-2.0
#include "tests/support/test_main.h"

#include <QTest>
#include <cstring>

namespace qs::test {

// A first argument that does not start with '-' names one class and is dropped from the arguments,
// so qExec sees only its own options.
int RunTests(int argc, char** argv) {
    const char* only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
    std::vector<char*> args(argv, argv + argc);
    if (only) args.erase(args.begin() + 1);
    int failed = 0;
    bool ran = false;
    for (const TestClass& c : Registry()) {
        if (only && std::strcmp(only, c.name) != 0) continue;
        ran = true;
        std::unique_ptr<QObject> test = c.make();
        failed += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    // A class name that matches no registered class exits with 2 instead of a failure count.
    if (only && !ran) {
        qCritical("no test class named %s", only);
        return 2;
    }
    return failed;
}

}  // namespace qs::test

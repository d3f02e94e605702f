// SPDX-License-Identifier: Apache-2.0
// The main of test programs below the widgets: a core application, as the exporter has.
#include <QCoreApplication>

#include "tests/support/test_main.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return qs::test::RunTests(argc, argv);
}

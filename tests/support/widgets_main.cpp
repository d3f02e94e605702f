// SPDX-License-Identifier: Apache-2.0
// The main of test programs of the widgets and the window: a widget application.
#include <QApplication>

#include "tests/support/test_main.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return qs::test::RunTests(argc, argv);
}

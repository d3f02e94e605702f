// SPDX-License-Identifier: Apache-2.0
// QuerySheet: one window to pick a database connection, run a statement, edit its result and
// save it as an Excel workbook.
#include <QApplication>
#include <cstdlib>

#include "app/main_window.h"
#include "config/local_time_zone.h"
#include "db/db_thread.h"

int main(int argc, char** argv) {
    qs::PinLocalTimeZone();
    // QApplication takes Qt's own options; the program reads none of its own.
    QApplication app(argc, argv);
    int code;
    {
        qs::MainWindow window;
        window.show();
        code = app.exec();
    }
    // A connection given up while its client library hung closes on its old thread once the
    // call comes back; the exit-time destructors must not run under it.
    if (!qs::DbThread::WaitForGivenUpWork()) std::_Exit(code);
    return code;
}

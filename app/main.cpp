// QuerySheet: one window to pick a database connection, run a statement, edit its result and
// save it as an Excel workbook.
#include <QApplication>

#include "app/main_window.h"
#include "config/local_time_zone.h"

int main(int argc, char** argv) {
    qs::PinLocalTimeZone();
    // QApplication takes Qt's own options; the program reads none of its own.
    QApplication app(argc, argv);
    qs::MainWindow window;
    window.show();
    return app.exec();
}

// What a client library or Qt's driver plugin prints to standard error on its own (the MDBTools
// driver prints its SQL parser's errors, Qt's ODBC plugin its warnings about the driver): caught
// while a call into the driver runs, so that it never reaches the operator's terminal or a
// script's error output. The database's own message comes through the API as usual.
#pragma once

#include <QString>

namespace qs {

class DriverNoise {
  public:
    // Standard error goes to a file of its own until the catch ends. Catches nest (only the
    // outermost one moves the descriptor) and exclude each other across threads.
    DriverNoise();
    ~DriverNoise();
    DriverNoise(const DriverNoise&) = delete;
    DriverNoise& operator=(const DriverNoise&) = delete;

    // What was printed so far, trimmed; empty in a nested catch.
    QString Text() const;

  private:
    int file_ = -1;
    int saved_ = -1;
};

}  // namespace qs

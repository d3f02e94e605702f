// SPDX-License-Identifier: Apache-2.0
// What a client library or Qt's driver plugin prints to standard error on its own (the MDBTools
// driver prints its SQL parser's errors, Qt's ODBC plugin its warnings about the driver): caught
// while a call into the driver runs, so that it never reaches the operator's terminal or a
// script's error output. The database's own message comes through the API as usual.
#pragma once

#include <QString>

namespace qs {

class DriverNoise {
  public:
    // With active, standard error goes to a file of its own until the catch ends; without, the
    // catch does nothing. Catches nest (only the outermost one moves the descriptor) and exclude
    // each other across threads. Standard error is the whole program's: only calls that work on
    // a local file are caught, never one that may wait on a network (what the program says
    // meanwhile, a cancel's message, would be lost).
    explicit DriverNoise(bool active = true);
    ~DriverNoise();
    DriverNoise(const DriverNoise&) = delete;
    DriverNoise& operator=(const DriverNoise&) = delete;

    // What was printed so far, trimmed; empty in a nested catch.
    QString Text() const;

  private:
    bool active_;
    int file_ = -1;
    int saved_ = -1;
};

}  // namespace qs

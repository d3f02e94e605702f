// SPDX-License-Identifier: Apache-2.0
// The application's default error display: what it shows for an error and under which title.
#pragma once

#include <QString>
#include <exception>
#include <optional>

#include "db/db_thread.h"

namespace qs {

// The application title derived from the program file's name: the folder and everything from
// the first "." on are cut off, and every character after the first is turned to lower case.
QString ApplicationTitle(const QString& program_path);

// The error box's text for an error: the message of the innermost error of a nested chain
// (the outer message when that one is empty), with "." appended when the text ends in a
// character that sorts above "."; nothing for a silent abort.
std::optional<QString> ErrorBoxText(std::exception_ptr error);
QString WithClosingPeriod(const QString& text);

}  // namespace qs

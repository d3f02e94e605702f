// SPDX-License-Identifier: Apache-2.0
// One export: the connection definition read and opened, the statement run on a forward-only
// cursor, and its records written straight into an XLSX workbook.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

#include "cli/options.h"
#include "export/types.h"

namespace qs {
class Connection;
class Operation;
}  // namespace qs

namespace qs::cli {

class ForwardStream;
class Progress;
class SignalWatch;

// Thrown when a signal cancelled the export.
class Cancelled : public Error {
  public:
    explicit Cancelled(int signal_number, bool work_stuck = false)
        : Error("cancelled by a signal"), signal_number_(signal_number), work_stuck_(work_stuck) {}
    int SignalNumber() const { return signal_number_; }
    // The database work did not end even after its connection was cut: it still uses what the
    // export set up, so the process must end without unwinding.
    bool WorkStuck() const { return work_stuck_; }

  private:
    int signal_number_;
    bool work_stuck_;
};

struct SheetSummary {
    QString name;
    std::int64_t rows = 0;
};

struct ExportSummary {
    std::int64_t rows = 0;
    int sheets = 0;
    std::int64_t bytes = 0;
    std::int64_t truncated_cells = 0;
    std::int64_t replaced_chars = 0;       // written as U+FFFD or a blank
    std::vector<SheetSummary> sheet_rows;  // every sheet, in workbook order
};

class ExportJob {
  public:
    // to_stdout: the workbook goes to standard output, whether as "-" or by a name for it.
    ExportJob(const Options& options, QString definitions_path, bool to_stdout);

    // The definition's entries, once Run has read them (for keeping secrets out of messages).
    const QStringList& Definition() const { return definition_; }

    // Reads the statements, checks their parameters, connects and writes every result in turn.
    // Throws qs::Error with the database's message, or Cancelled.
    ExportSummary Run(SignalWatch& watch, Progress& progress);

  private:
    void ReadDefinition(const SignalWatch& watch);
    void CheckParams(const QStringList& statements) const;
    void RunExport(const QStringList& statements, Connection& connection, Operation& op,
                   const std::function<void()>& check_cancel, Progress& progress,
                   ForwardStream* pipe, ExportSummary& summary);

    const Options& options_;
    QString definitions_path_;
    QStringList definition_;
    QString section_;  // the connection's name as the file spells it
    bool to_stdout_;
};

}  // namespace qs::cli
